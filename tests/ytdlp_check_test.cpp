// The start-up check of yt-dlp, against stand-ins for yt-dlp and deno.
#include "ytdlp_check.h"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "challenge_scripts.h"
#include "local_tools.h"
#include "private_temp_dir.h"
#include "version_probe.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// yt-dlp 2025.11.12 was released on that day.
const system_clock::time_point RELEASE_DAY = sys_days{year{2025} / November / 12};
// Above the 2.3.0 that the warning names as the least, so a test that installs this one gets no
// warning about Deno.
const std::string CURRENT_DENO = "echo 'deno 2.5.1 (stable, release, x86_64-unknown-linux-gnu)'";

void write_program(const fs::path& path, const std::string& script) {
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before anything runs it. The next line gives it the execute permission that a newly created
    // file lacks.
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

// A fresh probe each time: the stand-ins are rewritten between checks.
std::vector<std::string> check(const ProgramPlaces& places, system_clock::time_point now) {
    VersionProbe probe;
    return check_ytdlp(LocalTools(places, probe), now);
}

class YtDlpCheck : public testing::Test {
protected:
    ProgramPlaces places() const { return {.search_dirs = {bin_.path()}, .path_dirs = {}}; }
    PrivateTempDir bin_;
};

TEST_F(YtDlpCheck, SaysNothingWhenACurrentYtDlpAndDenoAreFound) {
    write_program(bin_.path() / "yt-dlp", "echo 2025.11.12");
    write_program(bin_.path() / "deno", CURRENT_DENO);
    // 89 days is still within the limit of 90; the table in the next test uses 91 and gets the
    // warning.
    EXPECT_EQ(check(places(), RELEASE_DAY + days{89}), std::vector<std::string>{});
    // The fourth part follows the date, which must still be read from the first three: a version
    // without a readable date would bring a warning of its own.
    write_program(bin_.path() / "yt-dlp", "echo 2025.11.12.232133");
    EXPECT_EQ(check(places(), RELEASE_DAY), std::vector<std::string>{}) << "a nightly build";

    // A Deno too old for yt-dlp counts as none.
    write_program(bin_.path() / "deno", "echo 'deno 2.2.15 (stable, release, x86_64-unknown-linux-gnu)'");
    // 2.2.15 is below 2.3.0 because the second number decides before the third is looked at.
    const auto warnings = check(places(), RELEASE_DAY);
    ASSERT_EQ(warnings.size(), 1U);
    // rfind with position 0 can match just at the start, so this is a "starts with" test that
    // leaves the rest of the warning free.
    EXPECT_EQ(warnings[0].rfind("[WARN] No JavaScript runtime: no deno 2.3.0 or newer", 0), 0U) << warnings[0];
}

TEST_F(YtDlpCheck, EachProblemIsOneWarningThatSaysHowToMendIt) {
    // A current Deno stays in place for all rows, so the single warning expected of each is about
    // yt-dlp.
    write_program(bin_.path() / "deno", CURRENT_DENO);
    // Each row is a script, the start of its warning and a piece of the remedy. The second exits
    // with status 2; in the third the shell kills itself, so a signal is reported instead of a
    // status. The last two run well but give no date: "unknown" has none, and 2025.13.40 has the
    // shape of one with a month and day that do not exist.
    const struct {
        std::string script;
        std::string warning_start;
        std::string remedy;
    } cases[] = {
        {"echo 2025.11.12", "[WARN] yt-dlp 2025.11.12 is more than 90 days old", "brew upgrade yt-dlp"},
        {"echo 'Usage: yt-dlp'; exit 2",
         "[WARN] yt-dlp at " + (bin_.path() / "yt-dlp").string() + " does not run (exit status 2)",
         "pipx install \"yt-dlp[default]\""},
        {"kill -9 $$", "[WARN] yt-dlp at " + (bin_.path() / "yt-dlp").string() + " does not run (signal 9)",
         "brew install yt-dlp"},
        {"echo unknown",
         "[WARN] yt-dlp at " + (bin_.path() / "yt-dlp").string() +
             " gave a version the helper cannot date (\"unknown\")",
         "pipx upgrade yt-dlp"},
        {"echo 2025.13.40", "[WARN] yt-dlp at " + (bin_.path() / "yt-dlp").string() + " gave a version", "Update it"},
    };
    for (const auto& c : cases) {
        write_program(bin_.path() / "yt-dlp", c.script);
        // One day past the limit, for the first row's sake. The other rows yield no date to
        // measure an age from, so the day does not matter to them.
        const auto warnings = check(places(), RELEASE_DAY + days{91});
        ASSERT_EQ(warnings.size(), 1U) << c.script;
        EXPECT_EQ(warnings[0].substr(0, c.warning_start.size()), c.warning_start) << warnings[0];
        EXPECT_NE(warnings[0].find(c.remedy), std::string::npos) << warnings[0];
    }
}

// A stand-in yt-dlp of `version` whose verbose header lists `libraries`.
std::string ytdlp_listing(const std::string& version, const std::string& libraries) {
    // The script answers two calls and exits with 1 for any other. `$*` joins all the arguments,
    // so the second call must be exactly `--ignore-config -v`. Its list goes to stderr with exit
    // status 2, which must not be taken for a yt-dlp that does not run.
    return "[ \"$1\" = --version ] && { echo " + version +
           "; exit 0; }\n"
           "[ \"$*\" = '--ignore-config -v' ] && { echo '[debug] Optional libraries: " +
           libraries + "' >&2; echo 'ERROR: You must provide at least one URL.' >&2; exit 2; }\nexit 1";
}

// There are three answers: true when the list names yt_dlp_ejs, with or without a version; false
// when the list is there without it; nullopt when the line is not that list. The name must match
// whole, so yt_dlp_ejs_fork and not-yt_dlp_ejs do not count, and the line must begin with the
// list's heading, so a "WARNING: " in front gives nullopt.
TEST(ChallengeScripts, OnlyTheHeadersLibraryListNamesThem) {
    const struct {
        std::string line;
        std::optional<bool> carries;
    } cases[] = {
        {"[debug] Optional libraries: Cryptodome-3.23.0, brotli-1.1.0, yt_dlp_ejs-0.8.0", true},
        {"[debug] Optional libraries: yt_dlp_ejs-0.8.0, certifi-2025.10.05", true},
        {"[debug] Optional libraries: yt_dlp_ejs", true},
        {"[debug] Optional libraries: Cryptodome-3.23.0, brotli-1.1.0", false},
        {"[debug] Optional libraries: none", false},
        {"[debug] Optional libraries: yt_dlp_ejs_fork-1.0, not-yt_dlp_ejs-0.8.0", false},
        {"[debug] Python 3.13.5 (CPython x86_64 64bit) - yt_dlp_ejs-0.8.0", std::nullopt},
        {"WARNING: [debug] Optional libraries: yt_dlp_ejs-0.8.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(challenge_scripts_in(c.line), c.carries) << c.line;
}

// A newer yt-dlp that says it lacks YouTube's challenge scripts comes after
// an older one that carries them (or does not say); on its own it is still
// chosen, marked so, and the start-up check says how to mend it.
TEST_F(YtDlpCheck, AYtDlpWithoutChallengeScriptsComesLastAndIsNamed) {
    const PrivateTempDir older;
    write_program(bin_.path() / "yt-dlp", ytdlp_listing("2026.12.10", "Cryptodome-3.23.0, brotli-1.1.0"));
    write_program(older.path() / "yt-dlp", ytdlp_listing("2026.11.01", "brotli-1.1.0, yt_dlp_ejs-0.8.0"));
    write_program(bin_.path() / "deno", CURRENT_DENO);
    VersionProbe probe;
    const LocalTools both({.search_dirs = {bin_.path(), older.path()}, .path_dirs = {}}, probe);
    auto choice = both.newest_ytdlp();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->version_text, "2026.11.01");
    EXPECT_FALSE(choice->lacks_challenge_scripts);

    // One that does not say (a header without the list) is taken at its word.
    write_program(older.path() / "yt-dlp", "[ \"$1\" = --version ] && { echo 2026.11.01; exit 0; }; exit 2");
    choice = LocalTools({.search_dirs = {bin_.path(), older.path()}, .path_dirs = {}}, probe).newest_ytdlp();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->version_text, "2026.11.01");

    // places() leaves out the older folder, so the one without scripts is all there is to choose.
    choice = LocalTools(places(), probe).newest_ytdlp();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->version_text, "2026.12.10");
    EXPECT_TRUE(choice->lacks_challenge_scripts);

    const auto warnings = check(places(), sys_days{year{2026} / December / 11});
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0], "[WARN] yt-dlp at " + (bin_.path() / "yt-dlp").string() +
                               " lacks YouTube's challenge scripts (yt-dlp-ejs), and YouTube downloads need them. "
                               "Reinstall it with them: brew install yt-dlp, or pipx install \"yt-dlp[default]\"");
    // A yt-dlp older than the scripts is not asked: it cannot say.
    write_program(bin_.path() / "yt-dlp", ytdlp_listing("2025.10.22", "brotli-1.1.0"));
    // This list lacks yt_dlp_ejs too, yet no warning may come. Again the day is one after the
    // version's date, to keep age out of it.
    EXPECT_EQ(check(places(), sys_days{year{2025} / October / 23}), std::vector<std::string>{});
}

TEST_F(YtDlpCheck, AMissingYtDlpSaysWhereItLookedAndDenoIsLookedForOnTheChildsPath) {
    PrivateTempDir elsewhere;
    // Both folders lack the programs: one does not exist and the other is empty. The first warning
    // must list the search folders in this order.
    const ProgramPlaces nowhere{.search_dirs = {"/nonexistent-dir", elsewhere.path()}, .path_dirs = {elsewhere.path()}};
    const auto warnings = check(nowhere, RELEASE_DAY);
    ASSERT_EQ(warnings.size(), 2U);
    EXPECT_EQ(warnings[0], "[WARN] yt-dlp not found (looked in /nonexistent-dir, " + elsewhere.path().string() +
                               "). Install it: brew install yt-dlp, or pipx install \"yt-dlp[default]\"");
    EXPECT_EQ(warnings[1],
              "[WARN] No JavaScript runtime: no deno 2.3.0 or newer on yt-dlp's PATH, and YouTube downloads "
              "need it. Install it: brew install deno");

    // Deno in a folder of the helper's PATH counts, as yt-dlp will see it there.
    write_program(bin_.path() / "yt-dlp", "echo 2025.11.12");
    write_program(elsewhere.path() / "deno", CURRENT_DENO);
    // yt-dlp is in the search folder alone and Deno in the PATH folder alone, so silence here
    // proves that the two lists are used together.
    EXPECT_EQ(check({.search_dirs = {bin_.path()}, .path_dirs = {elsewhere.path()}}, RELEASE_DAY),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace kaldri

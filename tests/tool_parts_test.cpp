// The pieces the helper verifies a release with.
#include <gtest/gtest.h>

#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "private_temp_dir.h"
#include "release_fixtures.h"
#include "release_key.h"
#include "release_signature.h"
#include "safe_unzip.h"
#include "stderr_capture.h"
#include "sums_list.h"
#include "tool_errors.h"
#include "tool_progress.h"
#include "tool_schedule.h"
#include "tool_shelf.h"
#include "tool_store.h"
#include "tool_versions.h"

namespace kaldri {
namespace {

// The fingerprint is pinned as its full 40 hex digits, so a change to the built-in key text that
// yields another key fails here. Text that holds no key must be refused by the constructor itself,
// with std::invalid_argument rather than the ReleaseRefused that a bad signature gives.
TEST(ReleaseKey, TheBuiltInKeyIsYtDlpsReleaseKey) {
    EXPECT_EQ(ReleaseSigningKey(std::string(ytdlp_release_key())).fingerprint(),
              "AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
    EXPECT_THROW(ReleaseSigningKey("not a key"), std::invalid_argument);
}

// What the process writes to its standard error while `work` runs.
std::string written_to_stderr(const std::function<void()>& work) {
    std::FILE* caught = std::tmpfile();
    // The duplicate keeps the real standard error open while descriptor 2 points at the temporary
    // file, and is what the second dup2 restores.
    const int saved = ::dup(STDERR_FILENO);
    // Text already buffered in stderr belongs to the old destination, so it has to leave before
    // the descriptor is switched.
    std::fflush(stderr);
    ::dup2(::fileno(caught), STDERR_FILENO);
    work();
    // The same holds in the other direction: what work left in the buffer must reach the temporary
    // file before descriptor 2 is put back, or it would be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Descriptor 2 shared its file offset with this stream, so the offset now stands after the
    // last byte written; without the rewind the read would find nothing.
    std::rewind(caught);
    // At most 65536 bytes are returned. The buffer is then shrunk to what fread delivered, so no
    // trailing zero bytes reach the comparisons.
    std::string text(1 << 16, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), caught));
    std::fclose(caught);
    return text;
}

// Five checks run against one key: a signature over other text, one by another signer, two mixed
// pairs, and last the valid one. The refusals make the library talk, which gives the test
// something to look for both on standard error and in the sink.
TEST(ReleaseSignature, TheLibrarysOwnLinesGoToTheHelpersDiagnosticsNeverToStandardError) {
    const TestSigningKey signer;
    const TestSigningKey other("someone else <else@test.example>");
    std::vector<std::string> said;
    const std::string printed = written_to_stderr([&] {
        // The sink appends to a vector outside the lambda, because the key is gone by the time the
        // collected lines are examined.
        const ReleaseSigningKey key(signer.public_key(), [&](const std::string& line) { said.push_back(line); });
        EXPECT_THROW(key.check("the list", signer.sign("another list")), ReleaseRefused);
        EXPECT_THROW(key.check("the list", other.sign("the list")), ReleaseRefused);
        // Several signatures: every one must be the key's, not just one of them.
        EXPECT_THROW(key.check("the list", signer.sign("the list") + other.sign("the list")), ReleaseRefused);
        // The mixed pair is tried in both orders, so a check that looked only at the first or only
        // at the last signature would be found out.
        EXPECT_THROW(key.check("the list", other.sign("the list") + signer.sign("the list")), ReleaseRefused);
        EXPECT_NO_THROW(key.check("the list", signer.sign("the list")));
    });
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(said.empty()) << "the library's reasons were lost";
    for (const auto& line : said) EXPECT_TRUE(line.starts_with("OpenPGP: ")) << line;
}

// The capture keeps the library's lines for the helper, passes another
// thread's lines on to standard error as they were written, and says how
// much of the library's it left out past its bound.
TEST(StderrCapture, KeepsTheLibrarysLinesAndPassesOthersOnUnchanged) {
    const auto library_line = [](std::string_view line) { return line.starts_with("[lib] "); };
    // Declared out here because the work given to written_to_stderr returns nothing; the inner
    // capture hands its result out through this variable.
    CaughtLines caught;
    const std::string passed = written_to_stderr([&] {
        caught = with_stderr_caught(
            [] {
                std::fputs("[lib] first\n", stderr);
                // The join makes the foreign line land between the first and second library lines
                // every time, so the test covers a capture that is interrupted and has to carry
                // on.
                std::thread([] { std::fputs("another thread's line\n", stderr); }).join();
                std::fputs("[lib] second\n", stderr);
                // These lines are 20 bytes each, 2000 in all, on top of the 25 bytes of the first
                // two. That is far past the bound of 64 and forces the capture to drop text.
                for (int i = 0; i < 100; ++i) std::fputs("[lib] more and more\n", stderr);
            },
            library_line, 64);
    });
    EXPECT_EQ(passed, "another thread's line\n");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // the oldest lines are the ones kept.
    EXPECT_EQ(caught.text.rfind("[lib] first\n[lib] second\n", 0), 0u) << caught.text;
    EXPECT_LE(caught.text.size(), 64u);
    EXPECT_GT(caught.dropped, 0u);
    // Kept and dropped bytes must add up to the 2025 written. The other thread's line counts in
    // neither, and with at most 64 kept at least 1961 are reported as dropped.
    EXPECT_EQ(caught.text.size() + caught.dropped,
              std::string("[lib] first\n[lib] second\n").size() + 100 * std::string("[lib] more and more\n").size());
}

TEST(SumsList, OnlyTheLineForTheNameCounts) {
    const std::string a(64, 'a'), b(64, 'B'), c(64, 'c');
    // The list mixes the forms such files come in: two spaces or a space and a star before the
    // name, and a line ending in CR LF. The sum in capitals is expected back in small letters.
    const std::string sums = a + "  yt-dlp\n" + b + " *yt-dlp_linux.zip\r\n" + c + "  yt-dlp_linux.zip.sig\n";
    EXPECT_EQ(sum_for(sums, "yt-dlp_linux.zip"), std::string(64, 'b'));
    EXPECT_EQ(sum_for(sums, "yt-dlp"), a);
    // The name has to match whole: yt-dlp_linux is only the beginning of two listed names and so
    // finds nothing.
    EXPECT_EQ(sum_for(sums, "yt-dlp_linux"), std::nullopt);
    EXPECT_EQ(sum_for(a.substr(1) + "  yt-dlp\n", "yt-dlp"), std::nullopt) << "a short sum";
    EXPECT_EQ(sum_for(a + "  yt-dlp\n" + c + "  yt-dlp\n", "yt-dlp"), std::nullopt) << "two different sums";

    // lone_sum is given no name to match; it takes the one 64-digit sum in the text, whether in a
    // plain list line or in a labelled block. No sum, or two different ones, gives nothing.
    EXPECT_EQ(lone_sum(a + "  deno-x86_64-unknown-linux-gnu.zip\n"), a);
    EXPECT_EQ(lone_sum("\nAlgorithm : SHA256\nHash      : " + b + "\nPath      : C:\\deno.zip\n"),
              std::string(64, 'b'));
    EXPECT_EQ(lone_sum("no sum here"), std::nullopt);
    EXPECT_EQ(lone_sum(a + " " + c), std::nullopt);
}

TEST(ToolVersions, DatesAndDenoVersionsAreReadWholeOrNotAtAll) {
    using namespace std::chrono;
    EXPECT_EQ(parse_ytdlp_version("2025.11.12")->date, sys_days{year{2025} / November / 12});
    // A version with a time part sorts after the bare date and before the next day, so several
    // builds of one day keep their order.
    EXPECT_LT(*parse_ytdlp_version("2025.11.12"), *parse_ytdlp_version("2025.11.12.232133"));
    EXPECT_LT(*parse_ytdlp_version("2025.11.12.232133"), *parse_ytdlp_version("2025.11.13"));
    // Some of these would pass if numbers were narrowed before their range was checked: 267 and
    // 268 are 11 and 12 modulo 256, and 67561 is 2025 modulo 65536, so both would read as
    // 2025.11.12. Others have the right shape but name no calendar day, such as 2025.02.30.
    for (const char* wrong : {"", "unknown", "2025.13.01", "2025.02.30", "2025.11", "-2025.11.12", "2025.11.268",
                              "2025.267.268", "67561.11.12", "20242000.02.29", "0.01.01"}) {
        EXPECT_EQ(parse_ytdlp_version(wrong), std::nullopt) << wrong;
    }
    // The text in brackets after the version is ignored, but the three numbers must all be there:
    // 2.x gives nothing rather than a guess at the rest.
    EXPECT_EQ(parse_deno_version("deno 2.5.1 (stable, release, x86_64-unknown-linux-gnu)"), (DenoVersion{2, 5, 1}));
    EXPECT_LT(*parse_deno_version("deno 2.2.15"), DENO_MINIMUM);
    EXPECT_EQ(parse_deno_version("v8 13.0"), std::nullopt);
    EXPECT_EQ(parse_deno_version("deno 2.x"), std::nullopt);
}

namespace fs = std::filesystem;

// A zip of `entries` unpacked into a folder of its own beside it.
struct Unpacking {
    explicit Unpacking(const std::vector<ZipEntry>& entries) : Unpacking(make_zip(entries)) {}
    explicit Unpacking(const std::string& zip) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the archive is complete on disk before unpack opens it.
        std::ofstream(archive, std::ios::binary) << zip;
        fs::create_directory(target);
    }
    void unpack() const { unpack_zip(archive, target); }

    // Must stay the first member: archive and target are initialised from dir.path(), and members
    // are initialised in the order they are declared.
    PrivateTempDir dir;
    fs::path archive = dir.path() / "release.zip";
    fs::path target = dir.path() / "unpacked";
};

// Whatever a plain unpacker would make otherwise than listed refuses the
// whole archive: links that leave, names it respells, a path named twice.
// After a failed check the next waits first_retry, then twice as long each
// time; and while it waits, a job that asks gets no check of its own.
TEST(ToolSchedule, AFailedCheckBacksOffDoublingAndHoldsBackTheJobsThatAsk) {
    using namespace std::chrono_literals;
    using std::chrono::steady_clock;
    // Guards checks, which the schedule's checks append to while the test thread polls and reads
    // it.
    std::mutex mutex;
    std::vector<steady_clock::time_point> checks;
    // Stands in for a check: it notes when it began, reports the yt-dlp part as done, and returns
    // false, which the schedule counts as a failure.
    const auto failing = [&](const std::function<void()>& ytdlp_done) {
        {
            const std::lock_guard lock(mutex);
            checks.push_back(steady_clock::now());
        }
        ytdlp_done();
        return false;
    };
    const auto count = [&] {
        const std::lock_guard lock(mutex);
        return checks.size();
    };
    const auto wait_for = [&](std::size_t n) {
        // The deadline turns a schedule that stops checking into a failed assertion instead of a
        // test that hangs.
        const auto deadline = steady_clock::now() + 20s;
        while (count() < n && steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return count() >= n;
    };
    {
        // With an hour between regular checks, five checks within the 20 seconds can only come
        // from the retries.
        ToolSchedule schedule({.first_check_delay = 0ms, .check_interval = 1h, .first_retry = 20ms}, true, false,
                              failing, {}, [](const std::string&) {});
        schedule.start();
        ASSERT_TRUE(wait_for(5));
        // Declared after schedule, so it is released first; a check that is just then waiting for
        // the mutex can finish while the schedule is being destroyed.
        const std::lock_guard lock(mutex);
        for (std::size_t k = 1; k < 5; ++k) {
            // The least gaps are 20, 40, 80 and 160 ms for k from 1 to 4. Only a lower bound is
            // tested, since a busy machine may run a check late but never early.
            const auto least = 20ms * (1 << (k - 1));
            EXPECT_GE(checks[k] - checks[k - 1], least) << "retry " << k << " came before its back-off";
        }
    }
    {
        {
            const std::lock_guard lock(mutex);
            checks.clear();
        }
        // A first retry an hour away keeps the schedule in its back-off for the rest of the block,
        // so a second check could only come from the request below.
        ToolSchedule schedule({.first_check_delay = 0ms, .check_interval = 1h, .first_retry = 1h}, true, false, failing,
                              {}, [](const std::string&) {});
        schedule.start();
        ASSERT_TRUE(wait_for(1));
        // The time is noted when a check begins, but checks_done counts it once it has ended, so
        // seeing one entry is not enough to know that the back-off has started.
        const auto deadline = steady_clock::now() + 5s;
        while (schedule.checks_done() < 1 && steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(schedule.check_unless_fresh(false).has_value()) << "a job asked past the back-off";
        EXPECT_EQ(schedule.checks_done(), 1U);
    }
}

// Quit mid-fetch: the helper's end takes a fetch's half-made folder with the
// job's, and leaves the store itself alone.
// A job hears the fetch of the tool it waits for, by the Tool it is, and
// reads the name its page knows; the window hears every fetch, yt-dlp's
// first; an observer may enlist a job (no lock of the state is held).
TEST(ToolProgress, AJobHearsOnlyTheFetchOfTheToolItWaitsFor) {
    // yt-dlp and its nightly are both shown as "yt-dlp" yet are different tools, so a job waiting
    // for one must not hear the other. The match goes by the Tool, not by the name shown.
    const struct {
        Tool waits_for;
        Tool fetched;
        bool heard;
        const char* reads;
    } cases[] = {
        {Tool::deno, Tool::deno, true, "deno"},
        {Tool::deno, Tool::ytdlp, false, ""},
        {Tool::ytdlp, Tool::ytdlp, true, "yt-dlp"},
        {Tool::ytdlp, Tool::ytdlp_nightly, false, ""},
        {Tool::ytdlp_nightly, Tool::ytdlp_nightly, true, "yt-dlp"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(row_of(c.waits_for).store_name) + " and " + row_of(c.fetched).store_name;
        std::vector<std::optional<ToolFetchProgress>> shown;
        // The observer needs the ToolProgress that is still being constructed with it, so it goes
        // through this pointer, which is set before the first tell.
        ToolProgress* self = nullptr;
        JobTicket late("late");
        late.begin_preparing("deno");
        // The observer fills this, so it has to be declared before progress. It would therefore
        // also be destroyed after progress, which is why it is reset by hand at the end of the
        // loop.
        std::optional<ToolProgress::Listing> enlisted_by_observer;
        ToolProgress progress(std::chrono::milliseconds(0), [&](const std::optional<ToolFetchProgress>& fetch) {
            shown.push_back(fetch);
            // Enlists once, from inside the first tell. If tell held a plain mutex while calling
            // the observer, this would deadlock.
            if (!enlisted_by_observer) enlisted_by_observer.emplace(self->enlist(late, Tool::deno));
        });
        self = &progress;
        JobTicket job("waiting");
        job.begin_preparing("other");
        {
            // The listing lasts only as long as this object. It ends with the block, so the job
            // hears the news of 5 bytes but not the 10 told afterwards.
            const auto listed = progress.enlist(job, c.waits_for);
            progress.tell(c.fetched, ToolFetchProgress{row_of(c.fetched).shown_name, "1.0", 5, 10});
        }
        progress.tell(c.fetched, ToolFetchProgress{row_of(c.fetched).shown_name, "1.0", 10, 10});
        const JobProgress heard = job.progress();
        EXPECT_EQ(heard.done_bytes, c.heard ? 5U : 0U) << name;
        EXPECT_EQ(heard.tool, c.heard ? c.reads : "other") << name << ": no longer listed, it hears no more";
        progress.tell(c.fetched, std::nullopt);
        ASSERT_EQ(shown.size(), 3U) << name;
        EXPECT_EQ(shown[0]->done_bytes, 5U) << name;
        EXPECT_EQ(shown[1]->done_bytes, 10U) << name;
        EXPECT_FALSE(shown[2]) << name << ": every fetch over";
        // The late job is listed during the first tell, for deno. When deno is the tool fetched it
        // picks up the 10 of the second tell; for another tool it stays at 0.
        EXPECT_EQ(late.progress().done_bytes, c.fetched == Tool::deno ? 10U : 0U)
            << name << ": a job the observer listed hears the next fetch's news";
        enlisted_by_observer.reset();  // before the progress it is listed in goes
    }
}

TEST(ToolStore, TheHelpersEndRemovesAFetchsHalfMadeFolder) {
    // mkdtemp writes the real name over the six X's in place, so root must be a modifiable string
    // and afterwards names the folder that was made.
    std::string root = (std::filesystem::temp_directory_path() / "kaldri-store-test-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(root.data()));
    {
        const ToolStore::Incoming incoming(root);
        std::ofstream(incoming.path() / "archive.zip") << "half a zip";
        // Called while incoming is still alive, and checked before its scope ends, so the folder's
        // absence is the work of this call and not of the destructor.
        remove_private_temp_dirs_now(std::chrono::seconds(1));
        EXPECT_FALSE(std::filesystem::exists(incoming.path()));
    }
    EXPECT_TRUE(std::filesystem::exists(root));
    std::filesystem::remove_all(root);
}

// A nightly is used only while it is newer than every stable kept: a stable
// of the same version takes its place.
TEST(ToolShelf, ANightlyIsAheadOnlyOfOlderStables) {
    const auto kept = [](const std::vector<std::string>& versions) {
        std::vector<ToolShelf::Kept> shelf;
        shelf.reserve(versions.size());
        for (const auto& version : versions) {
            // The result is dereferenced unchecked, so the rows may only hold names that
            // version_of_folder can read.
            shelf.push_back({*version_of_folder(Tool::ytdlp, version), KeptVersion{version, {}, {}}});
        }
        return shelf;
    };
    // The rows cover newer, equal and older, then each side empty: a nightly with no stable beside
    // it is ahead, and no nightly at all never is.
    const struct {
        std::vector<std::string> nightlies;
        std::vector<std::string> stables;
        bool ahead;
    } rows[] = {
        {{"2026.12.11"}, {"2026.12.10"}, true},
        {{"2026.12.10"}, {"2026.12.10"}, false},
        {{"2026.12.09"}, {"2026.12.10"}, false},
        {{"2026.12.10"}, {}, true},
        {{}, {"2026.12.10"}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(nightly_ahead(kept(row.nightlies), kept(row.stables)), row.ahead)
            << testing::PrintToString(row.nightlies) << " over " << testing::PrintToString(row.stables);
    }
}

TEST(SafeUnzip, AnArchiveAPlainUnpackerWouldMakeOtherwiseThanListedIsRefusedWhole) {
    using enum ZipEntry::Kind;
    // Judged by its text alone, each link of the first chain stays inside. On disk x is the target
    // folder itself, so y, being x/.., is its parent, z is one folder higher, and passwd points
    // outside. The check therefore has to resolve links through each other, whatever order they
    // are listed in.
    const struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
    } rows[] = {
        {"a chain, each link inside alone",
         {{link, "x", "."}, {link, "y", "x/.."}, {link, "z", "y/.."}, {link, "passwd", "z/etc/passwd"}}},
        {"a chain to a place that does not exist yet", {{link, "x", "."}, {link, "y", "x/../later"}}},
        {"a link through a folder link made after it", {{link, "up", "here/.."}, {link, "here", "."}}},
        {"a link named l/., made at l", {{file, "keep", "bytes"}, {link, "l/.", ".."}}},
        {"links in a loop", {{link, "a", "b"}, {link, "b", "a"}}},
        // Nowhere now, out as soon as a folder of that name is made.
        {"a chain through a link to nothing yet", {{link, "x", "missing"}, {link, "y", "x/.."}, {link, "z", "y/.."}}},
        {"a name with an empty part", {{file, "bin//yt-dlp", "bytes"}}},
        {"a name with a . part", {{file, "bin/./yt-dlp", "bytes"}}},
        {"a file, then a folder of its name", {{file, "a", "bytes"}, {folder, "a/", "", 0755}}},
        {"an empty folder, then an empty file of its name", {{folder, "a/", "", 0755}, {file, "a", ""}}},
        {"one file twice", {{file, "yt-dlp", "first"}, {file, "yt-dlp", "second"}}},
        {"a file inside a file", {{file, "a", "bytes"}, {file, "a/b", "bytes"}}},
        {"a link where a folder was made on the way",
         {{file, "_internal/lib.so/1", "bytes"}, {link, "_internal/lib.so", "lib.so.1"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Unpacking zip(row.entries);
        EXPECT_THROW(zip.unpack(), ReleaseRefused);
        EXPECT_TRUE(fs::is_empty(zip.target)) << "nothing of a refused archive stays";
    }
}

TEST(SafeUnzip, LinksThatStayInsideThroughEachOtherAreKeptAsLinks) {
    using enum ZipEntry::Kind;
    // Reading python passes through three links: lib leads to _internal, and libpython3.so there
    // leads to libpython3.so.1.0. A link to nothing is accepted as well, as long as it points
    // inside.
    const Unpacking zip({{folder, "_internal/", "", 0755},
                         {file, "_internal/libpython3.so.1.0", "library"},
                         {link, "_internal/libpython3.so", "libpython3.so.1.0"},
                         {link, "lib", "_internal"},
                         {link, "python", "lib/libpython3.so"},
                         {link, "dangling", "not-there"}});
    zip.unpack();
    // The link keeps the text the archive gave it, not the path it resolves to.
    EXPECT_EQ(fs::read_symlink(zip.target / "python"), "lib/libpython3.so");
    std::ifstream python(zip.target / "python");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(python), {}), "library");
}

// Whatever modes the archive says, nothing unpacks above 0755: no setuid,
// setgid or sticky bit, nothing writable by others.
TEST(SafeUnzip, NothingUnpacksAbove0755) {
    using enum ZipEntry::Kind;
    const Unpacking zip({{folder, "bin/", "", 01777},
                         {file, "bin/run", "program", 04777},
                         {file, "bin/data", "bytes", 06666},
                         {file, "plain", "bytes", 0600}});
    zip.unpack();
    const auto mode = [&](const char* name) {
        // The mask keeps the setuid, setgid and sticky bits as well as the nine permission bits,
        // so a leftover special bit would show.
        return static_cast<unsigned>(fs::status(zip.target / name).permissions()) & 07777u;
    };
    EXPECT_EQ(mode("bin"), 0755u);
    EXPECT_EQ(mode("bin/run"), 0755u);
    EXPECT_EQ(mode("bin/data"), 0644u);
    // A plain mask would leave 0600 as it is. Instead files end up with one of two modes: 0755 for
    // the one with execute bits, 0644 for those without.
    EXPECT_EQ(mode("plain"), 0644u);
}

TEST(SafeUnzip, NamesPastAsciiUnpackAsUtf8UnderTheCLocale) {
    using enum ZipEntry::Kind;
    // Made with the zip's UTF-8 flag, as release tools mark such names.
    std::string zip;
    {
        const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        ASSERT_TRUE(utf8);
        // uselocale changes only the calling thread's locale, and only while the archive is made,
        // so the unpacking below still runs under the C locale.
        const locale_t before = ::uselocale(utf8);
        zip = make_zip({{file, "_internal/caf\u00E9-\u65E5\u672C.txt", "bytes"},
                        {link, "caf\u00E9", "_internal/caf\u00E9-\u65E5\u672C.txt"}});
        ::uselocale(before);
        ::freelocale(utf8);
    }
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "a test program starts in the C locale";
    const Unpacking unpacking(zip);
    unpacking.unpack();
    EXPECT_TRUE(fs::is_regular_file(unpacking.target / "_internal" / "caf\u00E9-\u65E5\u672C.txt"));
    EXPECT_EQ(fs::read_symlink(unpacking.target / "caf\u00E9"), "_internal/caf\u00E9-\u65E5\u672C.txt");
}

}  // namespace
}  // namespace kaldri

/*
 * Finds what is wrong with the installed yt-dlp and Deno and words it for the user. The start-up
 * check looks up yt-dlp, runs it for its version, asks about challenge scripts only if that
 * version is good, and then looks for Deno on the PATH yt-dlp would get. What to do about each
 * problem comes in as a set of remedies, so the same warnings serve a user who installs by hand
 * and a helper that fetches its own tools. The age and Deno warnings can also be had separately,
 * with the same wording.
 */
#include "ytdlp_check.h"

#include <string_view>

#include "child_process.h"
#include "join.h"
#include "tool_versions.h"
#include "utf8_text.h"
#include "version_probe.h"

namespace kaldri {
namespace {

// Enough of why a fetch failed to tell a network from a refusal; the log
// has all of it.
constexpr std::size_t FETCH_FAILURE_CHARS_SHOWN = 80;

std::string joined(const std::vector<std::filesystem::path>& dirs) {
    return dirs.empty() ? "nowhere" : join(dirs, ", ");
}

bool too_old(const YtDlpVersion& version, std::chrono::system_clock::time_point now) {
    // The age counts from midnight UTC of the version's date, and exactly the limit still passes:
    // 2025.11.12 becomes too old just after 2026-02-10 00:00 UTC. A date in the future gives a
    // negative age and is not too old.
    return now - version.date > YTDLP_MAX_AGE;
}

std::string age_line(const std::string& version, const std::string& remedy) {
    return "[WARN] yt-dlp " + cut_chars(version, VERSION_CHARS_SHOWN) + " is more than " +
           std::to_string(YTDLP_MAX_AGE.count()) + " days old, and YouTube changes often. " + remedy;
}

// The problem with the yt-dlp at `program`'s version, if any; `released`
// is the version when it has one.
std::optional<std::string> version_problem(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& child_path,
                                           std::chrono::system_clock::time_point now, const YtDlpRemedies& remedies,
                                           std::optional<YtDlpVersion>& released) {
    const std::string where = "yt-dlp at " + program.string();
    VersionAnswer answer;
    try {
        // Runs with the default time limit, the one the timeout message below names; passing
        // another here would make that message wrong.
        answer = ask_version(program, child_path);
    } catch (const std::exception& e) {
        return "[WARN] " + where + " does not run (" + e.what() + "). " + remedies.reinstall;
    }
    const ChildExit& exit = answer.exit;
    // Tested before the signal, since a run past its limit is killed and should be reported as
    // slow, not as crashed.
    if (exit.timed_out) {
        return "[WARN] " + where + " gave no version within " + std::to_string(VERSION_TIME_LIMIT.count()) + " s. " +
               remedies.reinstall;
    }
    if (exit.signaled || exit.code != 0) {
        // `code` holds the signal's number when a signal ended the run, and the exit status
        // otherwise.
        return "[WARN] " + where + " does not run (" + (exit.signaled ? "signal " : "exit status ") +
               std::to_string(exit.code) + "). " + remedies.reinstall;
    }
    // A run that exits 0 without printing becomes an empty version, which does not parse and so is
    // reported below as one that cannot be dated.
    const std::string version = answer.first_line.value_or("");
    released = parse_ytdlp_version(version);
    if (!released) {
        return "[WARN] " + where + " gave a version the helper cannot date (\"" +
               cut_chars(version, VERSION_CHARS_SHOWN) + "\"). " + remedies.update;
    }
    // `released` stays set for a version that is too old, though a problem is returned.
    if (too_old(*released, now)) return age_line(version, remedies.update);
    return std::nullopt;
}

std::string no_scripts_line(const std::filesystem::path& program, const std::string& remedy) {
    return "[WARN] yt-dlp at " + program.string() +
           " lacks YouTube's challenge scripts (yt-dlp-ejs), and YouTube downloads need them. " + remedy;
}

}  // namespace

std::string no_ytdlp_notice(const std::string& fetch_failure) {
    // The by-hand remedy, even where the helper fetches its own. It has no full stop, so each
    // sentence below adds its own ending.
    const std::string install = YtDlpRemedies{}.install;
    if (fetch_failure.empty()) {
        return "Jobs cannot run yet: no working yt-dlp was found on this computer. " + install + ", then try again.";
    }
    return "Jobs cannot run yet: no working yt-dlp was found on this computer, and the helper could not get one (" +
           as_one_line(cut_chars(fetch_failure, FETCH_FAILURE_CHARS_SHOWN)) + "). It tries again later. " + install +
           ".";
}

YtDlpRemedies fetching_remedies() {
    const std::string getting = "The helper is getting a current yt-dlp of its own.";
    // Filled by position: install, reinstall, update, deno, scripts. All five are strings, so a
    // change of order in the struct would still compile and put the wrong advice in a warning.
    return {getting, getting, getting, "The helper is getting Deno of its own.",
            "The helper is getting a yt-dlp of its own that carries them, and meanwhile lets this one fetch them."};
}

std::vector<std::string> check_ytdlp(const LocalTools& tools, std::chrono::system_clock::time_point now,
                                     const YtDlpRemedies& remedies) {
    const ProgramPlaces& places = tools.places();
    std::vector<std::string> warnings;
    const auto program = find_program(places.search_dirs, "yt-dlp");
    // Without a yt-dlp the plain PATH dirs stand in, so Deno is still checked and both warnings
    // can appear together.
    const auto child_path = program ? child_path_dirs(program->parent_path(), places.path_dirs) : places.path_dirs;
    if (!program) {
        warnings.push_back("[WARN] yt-dlp not found (looked in " + joined(places.search_dirs) + "). " +
                           remedies.install);
    } else {
        std::optional<YtDlpVersion> released;
        // No problem means the version was parsed, so `released` holds a value when the next
        // branch reads it. A yt-dlp with a version problem is not asked about its scripts and gets
        // one warning, not two.
        if (auto problem = version_problem(*program, child_path, now, remedies, released)) {
            warnings.push_back(std::move(*problem));
        } else if (tools.challenge_scripts(*program, *released, child_path) == false) {
            warnings.push_back(no_scripts_line(*program, remedies.scripts));
        }
    }
    // yt-dlp needs a JavaScript runtime for YouTube, and looks for Deno on
    // its PATH unless told otherwise.
    if (!tools.deno_on(child_path)) warnings.push_back(no_deno_warning(remedies.deno));
    // At most two lines: one about yt-dlp, then one about Deno.
    return warnings;
}

std::optional<std::string> age_warning(const YtDlpChoice& ytdlp, std::chrono::system_clock::time_point now,
                                       const std::string& remedy) {
    // Uses the version already known from the choice, so unlike the start-up check it runs no
    // program.
    if (!too_old(ytdlp.version, now)) return std::nullopt;
    return age_line(ytdlp.version_text, remedy);
}

std::string no_deno_warning(const std::string& remedy) {
    // The minimum is spelled from the constant, now "no deno 2.3.0 or newer", so raising it
    // changes the text as well.
    return "[WARN] No JavaScript runtime: no deno " + deno_version_text(DENO_MINIMUM) +
           " or newer on yt-dlp's PATH, and YouTube downloads need it. " + remedy;
}

}  // namespace kaldri

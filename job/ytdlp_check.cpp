/*
 * Finds yt-dlp, runs it once for its version and turns what is wrong into warning lines. The first
 * fault met decides the yt-dlp warning: not found, not running, too slow, no readable date, or too
 * old. Deno is looked for separately, on the PATH yt-dlp would get, so its warning can stand
 * beside that one.
 */
#include "ytdlp_check.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "child_process.h"
#include "join.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr const char* INSTALL_HINT = "brew install yt-dlp, or pipx install \"yt-dlp[default]\"";
constexpr const char* UPDATE_HINT = "brew upgrade yt-dlp, or pipx upgrade yt-dlp";

std::string joined(const std::vector<std::filesystem::path>& dirs) {
    return dirs.empty() ? "nowhere" : join(dirs, ", ");
}

// The release date at the start of a version such as "2025.11.12" or
// "2025.11.12.232133"; none for anything else.
std::optional<std::chrono::sys_days> release_date(std::string_view version) {
    // Reads three numbers with a dot between them and ignores what follows: "2025.11.12.232133"
    // stops before ".232133" and gives 12 November 2025, while "2025.11" ends before its third
    // number and gives none.
    int parts[3] = {};
    const char* at = version.data();
    const char* const end = version.data() + version.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc{} || next == at) return std::nullopt;
        at = next;
    }
    const std::chrono::year_month_day date{std::chrono::year{parts[0]}, std::chrono::month(parts[1]),
                                           std::chrono::day(parts[2])};
    // Turns down numbers that form no calendar day, such as 2025.02.30.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days{date};
}

// The problem with the yt-dlp at `program`, if any.
std::optional<std::string> version_problem(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& child_path,
                                           std::chrono::system_clock::time_point now) {
    const std::string where = "yt-dlp at " + program.string();
    std::string version;
    ChildExit exit;
    try {
        ChildCommand command;
        command.program = program.string();
        command.args = {"--version"};
        command.environment = {{"PATH", path_variable_of(child_path)}};
        command.on_stdout_line = [&](const std::string& line) {
            // Keeps the first line that is not empty; later output does not change the version.
            if (version.empty()) version = line;
        };
        command.time_limit = YTDLP_VERSION_TIME_LIMIT;
        exit = run_child(command);
    } catch (const std::exception& e) {
        // An exception from the run becomes a warning too, so it does not leave the check.
        return "[WARN] " + where + " does not run (" + e.what() + "). Reinstall it: " + INSTALL_HINT;
    }
    // Asked before the signal and exit status, so a run that hit its limit is told as slow, not as
    // broken.
    if (exit.timed_out) {
        return "[WARN] " + where + " gave no version within " + std::to_string(YTDLP_VERSION_TIME_LIMIT.count()) +
               " s. Reinstall it: " + INSTALL_HINT;
    }
    if (exit.signaled || exit.code != 0) {
        // The same field holds the signal's number or the exit status, depending on signaled.
        return "[WARN] " + where + " does not run (" + (exit.signaled ? "signal " : "exit status ") +
               std::to_string(exit.code) + "). Reinstall it: " + INSTALL_HINT;
    }
    const auto released = release_date(version);
    // A run that succeeds but prints nothing ends here too, with empty quotes in the warning.
    if (!released) {
        return "[WARN] " + where + " gave a version the helper cannot date (\"" + cut_chars(version, 40) +
               "\"). Update it: " + UPDATE_HINT;
    }
    // Age counts from midnight UTC of the release day, and an age of exactly the limit still
    // passes.
    if (now - *released > YTDLP_MAX_AGE) {
        return "[WARN] yt-dlp " + cut_chars(version, 40) + " is more than " + std::to_string(YTDLP_MAX_AGE.count()) +
               " days old, and YouTube changes often. Update it: " + UPDATE_HINT;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> check_ytdlp(const ProgramPlaces& places, std::chrono::system_clock::time_point now) {
    std::vector<std::string> warnings;
    const auto program = find_program(places.search_dirs, "yt-dlp");
    // Without yt-dlp there is no folder of its own to take into account, so Deno is looked for in
    // the plain PATH folders.
    const auto child_path = program ? child_path_dirs(program->parent_path(), places.path_dirs) : places.path_dirs;
    if (!program) {
        warnings.push_back("[WARN] yt-dlp not found (looked in " + joined(places.search_dirs) +
                           "). Install it: " + INSTALL_HINT);
    } else if (auto problem = version_problem(*program, child_path, now)) {
        warnings.push_back(std::move(*problem));
    }
    // yt-dlp needs a JavaScript runtime for YouTube, and looks for Deno on
    // its PATH unless told otherwise.
    if (!find_program(child_path, "deno")) {
        warnings.emplace_back(
            "[WARN] No JavaScript runtime: deno is not on yt-dlp's PATH, and YouTube downloads need it. "
            "Install it: brew install deno");
    }
    return warnings;
}

}  // namespace kaldri

/*
 * Chooses the yt-dlp to run and the Deno to go with it, by asking the programs found for their
 * versions. newest_ytdlp gathers candidates, drops those without a readable version, sorts the
 * rest and then looks for challenge scripts. The PATH it stores in the choice is the one deno_on
 * searches, and with_deno attaches a Deno afterwards. The probe is held by reference, so it must
 * outlive this object.
 */
#include "local_tools.h"

#include <algorithm>

#include "challenge_scripts.h"
#include "join.h"

namespace kaldri {
namespace {

constexpr const char* YTDLP = "yt-dlp";

}  // namespace

std::string LocalTools::none_found() const {
    const auto& dirs = places_.search_dirs;
    return "no working yt-dlp found (looked in " + (dirs.empty() ? std::string("nowhere") : join(dirs, ", ")) + ")";
}

std::optional<YtDlpChoice> LocalTools::newest_ytdlp(const std::vector<ToolCandidate>& kept,
                                                    ChildStopper* stopper) const {
    std::vector<ToolCandidate> candidates;
    for (const auto& dir : places_.search_dirs) {
        const auto program = dir / YTDLP;
        if (is_program(program)) candidates.push_back({program, "at " + program.string()});
    }
    // Kept copies go last, so on equal versions one from the search folders wins.
    candidates.insert(candidates.end(), kept.begin(), kept.end());

    // Each that answers, newest first, a tie in the order found.
    std::vector<std::pair<YtDlpChoice, bool>> answered;  // and whether it is official
    for (const auto& candidate : candidates) {
        // Paths are compared as written, so two links to one program are both asked.
        const bool seen = std::any_of(answered.begin(), answered.end(),
                                      [&](const auto& known) { return known.first.program == candidate.program; });
        if (seen) continue;
        auto child_path = child_path_dirs(candidate.program.parent_path(), places_.path_dirs);
        const auto line = probe_.first_line(candidate.program, child_path, stopper);
        const auto version = line ? parse_ytdlp_version(*line) : std::nullopt;
        if (!version) continue;
        YtDlpChoice choice;
        choice.program = candidate.program;
        choice.version = *version;
        choice.version_text = *line;
        choice.origin = candidate.origin;
        choice.child_path = std::move(child_path);
        answered.emplace_back(std::move(choice), candidate.official);
    }
    // The sort must be stable, or equal versions could lose the order in which they were found.
    std::stable_sort(answered.begin(), answered.end(),
                     [](const auto& a, const auto& b) { return b.first.version < a.first.version; });
    // The newest that does not say it lacks the scripts; asked one by one,
    // so that mostly only the newest runs.
    for (auto& [choice, official] : answered) {
        // Only a plain "false" passes a candidate over; no answer is good enough. If 2025.12.01
        // says false and 2025.10.01 is too old to be asked, the older one is chosen.
        if (official || challenge_scripts(choice.program, choice.version, choice.child_path, stopper) != false) {
            return std::move(choice);
        }
    }
    if (answered.empty()) return std::nullopt;
    // Every candidate said false, and none was moved from, so the front is still the newest.
    answered.front().first.lacks_challenge_scripts = true;
    return std::move(answered.front().first);
}

std::optional<bool> LocalTools::challenge_scripts(const std::filesystem::path& program, const YtDlpVersion& version,
                                                  const std::vector<std::filesystem::path>& child_path,
                                                  ChildStopper* stopper) const {
    // None rather than false, which would rank an old yt-dlp behind others for scripts it
    // predates.
    if (version.date < YTDLP_CHALLENGE_SCRIPTS_SINCE) return std::nullopt;
    return probe_.challenge_scripts(program, child_path, stopper);
}

std::optional<DenoVersion> LocalTools::deno_version(const std::filesystem::path& program, ChildStopper* stopper) const {
    const auto line = probe_.first_line(program, places_.path_dirs, stopper);
    return line ? parse_deno_version(*line) : std::nullopt;
}

std::optional<std::filesystem::path> LocalTools::deno_on(const std::vector<std::filesystem::path>& child_path,
                                                         ChildStopper* stopper) const {
    const auto deno = find_program(child_path, "deno");
    if (!deno) return std::nullopt;
    const auto version = deno_version(*deno, stopper);
    // Only the first deno counts: one that is too old hides a newer one further along the PATH.
    if (!version || *version < DENO_MINIMUM) return std::nullopt;
    // A PATH entry may be relative; the result must not depend on the folder it is used from.
    return std::filesystem::absolute(*deno);
}

YtDlpChoice LocalTools::with_deno(YtDlpChoice choice, const std::optional<std::filesystem::path>& deno) {
    // An older yt-dlp stops at an option it does not know; it finds a deno
    // on its PATH by itself.
    choice.deno = choice.version.date >= YTDLP_JS_RUNTIMES_SINCE ? deno : std::nullopt;
    return choice;
}

}  // namespace kaldri

#include "local_tools.h"

#include <algorithm>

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
    candidates.insert(candidates.end(), kept.begin(), kept.end());

    std::optional<YtDlpChoice> newest;
    for (const auto& candidate : candidates) {
        if (newest && newest->program == candidate.program) continue;
        auto child_path = child_path_dirs(candidate.program.parent_path(), places_.path_dirs);
        const auto line = probe_.first_line(candidate.program, child_path, stopper);
        const auto version = line ? parse_ytdlp_version(*line) : std::nullopt;
        if (!version || (newest && *version <= newest->version)) continue;
        newest = YtDlpChoice{candidate.program, *version, *line, candidate.origin, std::move(child_path), {}, {}};
    }
    return newest;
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
    if (!version || *version < DENO_MINIMUM) return std::nullopt;
    return std::filesystem::absolute(*deno);
}

YtDlpChoice LocalTools::with_deno(YtDlpChoice choice, const std::optional<std::filesystem::path>& deno) {
    // An older yt-dlp stops at an option it does not know; it finds a deno
    // on its PATH by itself.
    choice.deno = choice.version.date >= YTDLP_JS_RUNTIMES_SINCE ? deno : std::nullopt;
    return choice;
}

}  // namespace kaldri

#pragma once

#include <optional>
#include <string>
#include <variant>

#include "release_assets.h"
#include "tool_versions.h"

namespace kaldri {

// The tools the helper fetches for itself. yt-dlp has two release
// channels: its stable releases, and its nightly builds, which often mend
// what YouTube broke hours after the breakage.
enum class Tool { ytdlp, ytdlp_nightly, deno };

// How a tool's release is trusted before anything of it runs.
enum class Trust {
    signed_sums,  // a list of SHA-256 sums signed by the tool's pinned key (yt-dlp)
    https_sum,    // the archive's SHA-256 beside it, over https from the trusted hosts (Deno signs nothing)
};

// A tool's version: a date for yt-dlp, major.minor.patch for Deno. Only
// versions of one tool are ever compared.
using ToolVersion = std::variant<YtDlpVersion, DenoVersion>;

struct ToolRow {
    Tool tool;
    const char* store_name;  // its folder of kept versions
    const char* shown_name;  // in the log and the window
    const char* job_name;    // what the page of a job that waits for it reads
    Trust trust;
    // The build for this computer, where the tool makes one.
    std::optional<ReleaseAsset> (*built_in_asset)();
};

// The one table of the tools.
inline constexpr ToolRow TOOLS[] = {
    {Tool::ytdlp, "yt-dlp", "yt-dlp", "yt-dlp", Trust::signed_sums, ytdlp_asset},
    {Tool::ytdlp_nightly, "yt-dlp-nightly", "yt-dlp", "yt-dlp", Trust::signed_sums, ytdlp_asset},
    {Tool::deno, "deno", "Deno", "deno", Trust::https_sum, deno_asset},
};

constexpr const ToolRow& row_of(Tool tool) {
    for (const ToolRow& row : TOOLS) {
        if (row.tool == tool) return row;
    }
    return TOOLS[0];
}

// The version a tool's first line of `--version` names ("2026.12.10",
// "deno 2.5.1 (stable, ...)"), or a kept folder's name ("2026.12.10",
// "2.5.1"); none when it names none.
std::optional<ToolVersion> version_in_answer(Tool tool, const std::string& first_line);
std::optional<ToolVersion> version_of_folder(Tool tool, const std::string& folder_name);

// How a version is written as its kept folder's name, and in the log.
std::string version_text(Tool tool, const ToolVersion& version, const std::string& answer);

}  // namespace kaldri

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool_versions.h"

namespace kaldri {

// The yt-dlp a job runs, and what it needs beside it.
struct YtDlpChoice {
    std::filesystem::path program;
    YtDlpVersion version;
    std::string version_text;                       // as yt-dlp printed it
    std::string origin;                             // where it comes from, for the log
    std::vector<std::filesystem::path> child_path;  // yt-dlp's PATH
    // The Deno to name with --js-runtimes; only for a yt-dlp that knows it.
    std::optional<std::filesystem::path> deno;
    // It said it lacks YouTube's challenge scripts (yt-dlp-ejs).
    bool lacks_challenge_scripts = false;
    // Where such a yt-dlp keeps the scripts it may fetch from GitHub
    // (--remote-components ejs:github), so that they come once, not on
    // every job; none where the helper fetches nothing.
    std::optional<std::filesystem::path> scripts_cache;
    // Held while a job runs it: its folder stays until the last holder is done.
    std::shared_ptr<const void> lease;

    bool same_program(const YtDlpChoice& other) const {
        return program == other.program && version_text == other.version_text;
    }
};

}  // namespace kaldri

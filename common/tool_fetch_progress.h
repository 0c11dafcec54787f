#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kaldri {

// A tool the helper is fetching for itself, as the window shows it: its
// name and version, bytes done and, when known, in all.
struct ToolFetchProgress {
    std::string tool;     // "yt-dlp", "Deno"
    std::string version;  // empty while unknown
    std::uint64_t done_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
};

}  // namespace kaldri

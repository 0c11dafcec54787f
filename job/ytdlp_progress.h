#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaldri {

// yt-dlp's progress, one line per update on its standard output, in a form
// of our own: the marker, then status, bytes fetched, total and estimate,
// any of them "NA" when yt-dlp does not know it.
std::string ytdlp_progress_template();

struct DownloadProgress {
    std::uint64_t done_bytes = 0;
    std::optional<std::uint64_t> total_bytes;  // the total, else the estimate
};

// The progress a line of yt-dlp's output reports; nothing for any other line,
// or one that is cut, garbled or has no count of bytes fetched.
std::optional<DownloadProgress> parse_ytdlp_progress(std::string_view line);

}  // namespace kaldri

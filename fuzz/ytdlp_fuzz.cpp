// yt-dlp's lines on any bytes: the failure classifier gives the same reason
// whatever the case of a line, and a progress line written as yt-dlp fills
// the helper's template reads back exactly.
#include <cstdint>
#include <cstring>
#include <string>

#include "ascii_case.h"
#include "ytdlp_failure.h"
#include "ytdlp_progress.h"

namespace {

// "download:kaldri-progress: %(progress.status)s ..." as yt-dlp fills it.
std::string filled(std::string line, const std::string& field, const std::string& value) {
    const std::string key = "%(progress." + field + ")s";
    line.replace(line.find(key), key.size(), value);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto reason = kaldri::classify_ytdlp_error(text);
    if (kaldri::classify_ytdlp_error(kaldri::ascii_upper(text)) != reason) __builtin_trap();
    if (kaldri::classify_ytdlp_error(kaldri::ascii_lower(text)) != reason) __builtin_trap();

    // Two byte counts from the input, within what yt-dlp counts exactly.
    if (size < 17) return 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::memcpy(&done, data, 8);
    std::memcpy(&total, data + 8, 8);
    done &= (std::uint64_t{1} << 53) - 1;
    total &= (std::uint64_t{1} << 53) - 1;
    const bool known = data[16] & 1;
    std::string line = kaldri::ytdlp_progress_template().substr(std::strlen("download:"));
    line = filled(line, "status", "downloading");
    line = filled(line, "downloaded_bytes", std::to_string(done) + (data[16] & 2 ? ".0" : ""));
    line = filled(line, "total_bytes", known ? std::to_string(total) : "NA");
    line = filled(line, "total_bytes_estimate", known ? "NA" : std::to_string(total) + ".5");
    const auto progress = kaldri::parse_ytdlp_progress(line);
    if (!progress || progress->done_bytes != done) __builtin_trap();
    const auto expected_total = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
    if (progress->total_bytes != expected_total) __builtin_trap();
    return 0;
}

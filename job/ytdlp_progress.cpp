/*
 * Makes the template that has yt-dlp print its progress in a fixed form, and parses the lines that
 * come back. The marker and the four fields tie the two together, so a change to the template's
 * fields or their order needs the same change in the parser.
 */
#include "ytdlp_progress.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kaldri {
namespace {

constexpr std::string_view MARKER = "kaldri-progress:";
constexpr std::size_t FIELDS = 4;
// Past 2^53 yt-dlp's floats no longer count bytes one by one; no real file is this big.
constexpr std::uint64_t MAX_BYTES = std::uint64_t{1} << 53;

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count of bytes as yt-dlp prints it: digits, perhaps with a fraction,
// which is dropped. Read by hand, the same under every locale.
std::optional<std::uint64_t> byte_count(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // "1048576.7" gives 1048576, while "12.", ".5", "-1" and "NA" give nothing.
    if (point != std::string_view::npos && !all_digits(text.substr(point + 1))) return std::nullopt;
    if (!all_digits(whole)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    // On overflow from_chars leaves value at 0, so without the error check a huge number would
    // read as zero bytes.
    if (error != std::errc{} || end != whole.data() + whole.size() || value > MAX_BYTES) return std::nullopt;
    return value;
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    // Stops after one word too many, which is enough for the caller to refuse the line.
    while (!text.empty() && words.size() <= FIELDS) {
        const auto space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return words;
}

}  // namespace

std::string ytdlp_progress_template() {
    return "download:" + std::string(MARKER) +
           " %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s"
           " %(progress.total_bytes_estimate)s";
}

std::optional<DownloadProgress> parse_ytdlp_progress(std::string_view line) {
    if (!line.starts_with(MARKER)) return std::nullopt;
    line.remove_prefix(MARKER.size());
    if (!line.starts_with(' ')) return std::nullopt;
    line.remove_prefix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto words = words_of(line);
    if (words.size() != FIELDS) return std::nullopt;
    const auto done = byte_count(words[1]);
    if (!done) return std::nullopt;
    auto total = byte_count(words[2]);
    // "downloading 500 NA 2000.0" gives 500 of 2000, from the estimate. If that is unknown or zero
    // as well, the 500 is reported without a total.
    if (!total || *total == 0) total = byte_count(words[3]);
    if (total && *total == 0) total.reset();
    return DownloadProgress{*done, total};
}

}  // namespace kaldri

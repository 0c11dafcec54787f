/*
 * Turns what yt-dlp and Deno print as their version into values that compare in order of age. Both
 * parsers work on a `std::string_view` passed by value and eat it from the front: a number, a dot,
 * the next number, each helper moving the view only when it succeeds. The first piece that does
 * not fit ends the parse with none, while text after the last piece needed is ignored.
 */
#include "tool_versions.h"

#include <charconv>

namespace kaldri {
namespace {

// A run of digits at the start of `text`, which moves past it; none when there is none or it
// does not fit.
template <class Number>
std::optional<Number> read_number(std::string_view& text) {
    // from_chars would take a leading minus, so "-5" has to be turned away here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    Number value{};
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for `Number` ends here with `text` unmoved.
    if (error != std::errc{} || next == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return value;
}

bool skip_dot(std::string_view& text) {
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<YtDlpVersion> parse_ytdlp_version(std::string_view text) {
    int parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !skip_dot(text)) return std::nullopt;
        const auto part = read_number<int>(text);
        if (!part) return std::nullopt;
        parts[i] = *part;
    }
    // Out of these ranges the calendar types would wrap into another date.
    if (parts[0] < 1 || parts[0] > 9999 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{parts[0]},
                                           std::chrono::month(static_cast<unsigned>(parts[1])),
                                           std::chrono::day(static_cast<unsigned>(parts[2]))};
    // The ranges above let 2025.02.30 through; only the calendar knows that February has no such
    // day.
    if (!date.ok()) return std::nullopt;
    YtDlpVersion version{std::chrono::sys_days{date}};
    // The fourth part is optional: "2025.11.12.232133" gives build 232133, but "2025.11.12" and
    // "2025.11.12.x" both give build 0.
    if (skip_dot(text)) {
        if (const auto build = read_number<long long>(text)) version.build = *build;
    }
    return version;
}

std::optional<DenoVersion> parse_deno_version(std::string_view first_line) {
    constexpr std::string_view NAME = "deno ";
    if (!first_line.starts_with(NAME)) return std::nullopt;
    first_line.remove_prefix(NAME.size());
    DenoVersion version{};
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i > 0 && !skip_dot(first_line)) return std::nullopt;
        const auto part = read_number<int>(first_line);
        if (!part) return std::nullopt;
        version[i] = *part;
    }
    return version;
}

std::string deno_version_text(const DenoVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

}  // namespace kaldri

#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kaldri {

// A line shows this much of what a program gave for its version.
inline constexpr std::size_t VERSION_CHARS_SHOWN = 40;

// yt-dlp dates its versions: "2025.11.12", or "2025.11.12.232133" for a
// nightly build of that day. Later is newer.
struct YtDlpVersion {
    std::chrono::sys_days date;
    long long build = 0;  // the nightly's time of day; 0 for a release
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 sees a null in the defaulted comparison.
    auto operator<=>(const YtDlpVersion&) const = default;
};

// The version at the start of `text`; none for anything that is not a real
// date.
std::optional<YtDlpVersion> parse_ytdlp_version(std::string_view text);

// The first yt-dlp that takes `--js-runtimes`.
inline constexpr std::chrono::sys_days YTDLP_JS_RUNTIMES_SINCE{std::chrono::year{2025} / std::chrono::November / 12};

// Deno's "major.minor.patch", from the first line of `deno --version`
// ("deno 2.5.1 (stable, release, x86_64-unknown-linux-gnu)").
using DenoVersion = std::array<int, 3>;
std::optional<DenoVersion> parse_deno_version(std::string_view first_line);

// yt-dlp needs this Deno or newer for YouTube.
inline constexpr DenoVersion DENO_MINIMUM{2, 3, 0};

std::string deno_version_text(const DenoVersion& version);

}  // namespace kaldri

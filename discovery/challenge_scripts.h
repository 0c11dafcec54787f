#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace kaldri {

// The first yt-dlp that solves YouTube's challenges with scripts of its own
// (yt-dlp-ejs: bundled in the official builds, an extra on PyPI) and that
// can fetch them when it lacks them (--remote-components).
inline constexpr std::chrono::sys_days YTDLP_CHALLENGE_SCRIPTS_SINCE{std::chrono::year{2025} / std::chrono::November /
                                                                     12};

// Whether one line of yt-dlp's verbose header, the one that lists its
// libraries ("[debug] Optional libraries: brotli-1.1.0, ..., yt_dlp_ejs-0.8.0"),
// names the challenge scripts; none for any other line.
std::optional<bool> challenge_scripts_in(std::string_view line);

// Runs `program --ignore-config -v`: with no address, yt-dlp prints its
// header and stops. Whether that header lists the challenge scripts; none
// when it lists no libraries (it did not run, or is no yt-dlp that says).
// Throws std::system_error when it cannot be started.
std::optional<bool> ask_challenge_scripts(const std::filesystem::path& program,
                                          const std::vector<std::filesystem::path>& child_path,
                                          std::chrono::milliseconds time_limit, ChildStopper* stopper = nullptr);

}  // namespace kaldri

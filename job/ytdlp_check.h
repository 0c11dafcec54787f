#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "program_places.h"

namespace kaldri {

// yt-dlp dates its versions; past this age it may no longer follow YouTube.
inline constexpr std::chrono::days YTDLP_MAX_AGE{90};
// `yt-dlp --version` answers in about a second; past this it is stuck.
inline constexpr std::chrono::seconds YTDLP_VERSION_TIME_LIMIT{30};

// What is wrong with the yt-dlp that jobs will use, found in `places` as a
// job finds it: one "[WARN] " line each, saying what and how to mend it;
// none when all is well. It runs `yt-dlp --version`, so call it off the UI
// thread and off the listener's.
std::vector<std::string> check_ytdlp(const ProgramPlaces& places, std::chrono::system_clock::time_point now);

}  // namespace kaldri

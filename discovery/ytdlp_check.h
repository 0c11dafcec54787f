#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "local_tools.h"
#include "ytdlp_choice.h"

namespace kaldri {

// yt-dlp dates its versions; past this age it may no longer follow YouTube.
inline constexpr std::chrono::days YTDLP_MAX_AGE{90};

// What each start-up warning says to do about its problem: by hand, or
// what the helper does itself.
struct YtDlpRemedies {
    std::string install = "Install it: brew install yt-dlp, or pipx install \"yt-dlp[default]\"";
    std::string reinstall = "Reinstall it: brew install yt-dlp, or pipx install \"yt-dlp[default]\"";
    std::string update = "Update it: brew upgrade yt-dlp, or pipx upgrade yt-dlp";
    std::string deno = "Install it: brew install deno";
    std::string scripts = "Reinstall it with them: brew install yt-dlp, or pipx install \"yt-dlp[default]\"";
};

// What the helper says instead when it fetches yt-dlp and Deno itself.
YtDlpRemedies fetching_remedies();

// What is wrong with the first yt-dlp in `tools`' places (too old, broken,
// or without YouTube's challenge scripts) and the Deno on its PATH: one
// "[WARN] " line each, saying what and how to mend it; none when all is well. It runs `yt-dlp --version`, so call it
// off the UI thread and off the listener's.
std::vector<std::string> check_ytdlp(const LocalTools& tools, std::chrono::system_clock::time_point now,
                                     const YtDlpRemedies& remedies = {});

// The warning for a yt-dlp in use that is past YTDLP_MAX_AGE; none when it
// is younger.
std::optional<std::string> age_warning(const YtDlpChoice& ytdlp, std::chrono::system_clock::time_point now,
                                       const std::string& remedy);

// What the window says while no job can get a yt-dlp: that jobs cannot run
// yet, why, and what to do. `fetch_failure` is why the helper could not get
// one of its own; empty where it fetches none.
std::string no_ytdlp_notice(const std::string& fetch_failure);

// The warning for a yt-dlp without a Deno recent enough on its PATH.
std::string no_deno_warning(const std::string& remedy);

}  // namespace kaldri

#include "ytdlp_failure.h"

#include <string>

#include "ascii_case.h"

namespace kaldri {
namespace {

struct Row {
    std::string_view fragment;  // lower case
    FailureReason reason;
    bool newer_may_mend;
};

// More specific rows first: "Sign in to confirm your age" is no bot check,
// and an age gate is no matter for a newer yt-dlp.
constexpr Row ROWS[] = {
    // YouTube's "Sign in to confirm you’re not a bot" (with either apostrophe).
    {"not a bot", FailureReason::bot_check, true},
    {"confirm your age", FailureReason::sign_in_required, false},
    {"members-only content", FailureReason::sign_in_required, false},
    {"private video", FailureReason::sign_in_required, false},
    {"this video is private", FailureReason::sign_in_required, false},
    {"only available for registered users", FailureReason::sign_in_required, false},
    {"login details are needed", FailureReason::sign_in_required, false},
    {"http error 429", FailureReason::rate_limited, false},
    {"not available from your location", FailureReason::unavailable, false},
    {"not made this video available in your country", FailureReason::unavailable, false},
    {"video unavailable", FailureReason::unavailable, false},
    {"this video has been removed", FailureReason::unavailable, false},
    {"this live event will begin", FailureReason::unavailable, false},
    {"premieres in", FailureReason::unavailable, false},
    {"signature extraction failed", FailureReason::downloader_outdated, true},
    {"nsig extraction failed", FailureReason::downloader_outdated, true},
    {"http error 403", FailureReason::downloader_outdated, true},
    {"requested format is not available", FailureReason::downloader_outdated, true},
    {"javascript runtime", FailureReason::downloader_outdated, true},
    {"js runtime", FailureReason::downloader_outdated, true},
    {"unsupported url", FailureReason::not_a_video, false},
    {"unsupported address", FailureReason::not_a_video, false},
    {"http error 404", FailureReason::not_a_video, false},
    {"no video formats found", FailureReason::not_a_video, false},
    {"name or service not known", FailureReason::network, false},
    {"temporary failure in name resolution", FailureReason::network, false},
    {"nodename nor servname provided", FailureReason::network, false},
    {"connection refused", FailureReason::network, false},
    {"network is unreachable", FailureReason::network, false},
    {"no route to host", FailureReason::network, false},
    {"connection reset by peer", FailureReason::network, false},
    {"timed out", FailureReason::network, false},
};

}  // namespace

YtDlpFailure classify_ytdlp_error(std::string_view error) {
    const std::string text = ascii_lower(std::string(error));
    for (const Row& row : ROWS) {
        if (text.find(row.fragment) != std::string::npos) return {row.reason, row.newer_may_mend};
    }
    return {};
}

}  // namespace kaldri

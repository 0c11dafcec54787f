#pragma once

#include <span>
#include <string_view>

namespace kaldri {

// Why a job failed, in words a site can act on: a closed set, each calling
// for a different answer to its user. A new message from yt-dlp never adds
// one; what no row of the classifier knows is download_failed.
enum class FailureReason {
    bot_check,            // YouTube asks to confirm that this is not a bot
    sign_in_required,     // age-restricted, members only, private
    unavailable,          // removed, blocked where the user is, not live yet
    rate_limited,         // too many requests for now
    downloader_outdated,  // YouTube changed, and the newest yt-dlp the helper has still fails
    no_downloader,        // no yt-dlp to run, and none could be got
    not_a_video,          // an address that is no video page, or a page without media
    network,              // the video's site could not be reached
    download_failed,      // yt-dlp failed in a way the table does not know
    no_audio,             // yt-dlp ended without an audio file
    upload_failed,        // the upload server could not be reached, or did not answer
    upload_rejected,      // it answered with another status than 200
    too_many_jobs,        // refused as it arrived: as many jobs as the helper keeps wait already
    cancelled,            // the user pressed Cancel in the helper
    internal,             // the helper itself failed (stays last)
};

// Everything that follows from a reason, in one row: what the page reads,
// what the window and the tray say, what the example page and the docs
// tell the site's user. docs/api.md's table and the example page's
// sentences are checked against these rows.
struct ReasonFacts {
    FailureReason reason;
    std::string_view name;           // the answer's `reason`
    int status;                      // the answer's HTTP status
    std::string_view words;          // the window's and the tray's "Last job: ..." (none for a cancel)
    std::string_view page_sentence;  // what the site's page tells its user
    std::string_view try_again;      // whether trying again can help, in the docs' words
    bool newer_may_mend;             // a newer yt-dlp typically mends it: the job tries one
};

std::span<const ReasonFacts> all_reasons() noexcept;
const ReasonFacts& facts_of(FailureReason reason) noexcept;

}  // namespace kaldri

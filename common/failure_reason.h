#pragma once

namespace kaldri {

// Why a job failed, in words a site can act on: a closed set, each calling
// for a different answer to its user. A new message from yt-dlp never adds
// one; what no row of the table knows is download_failed.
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
    cancelled,            // the user pressed Cancel in the helper
    internal,             // the helper itself failed
};

}  // namespace kaldri

/*
 * Maps the reason a job failed to one fixed English text for the user, with no state and no detail
 * of the single failure.
 */
#include "failure_words.h"

namespace kaldri {

std::string failure_words(FailureReason reason) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // reason added later without words.
    switch (reason) {
        case FailureReason::bot_check:
            return "YouTube asks to confirm that this is not a bot: try again later, or from another network.";
        case FailureReason::sign_in_required:
            return "This video needs a YouTube account (age-restricted, members only or private), and the helper "
                   "does not sign in.";
        case FailureReason::unavailable:
            return "This video cannot be watched from here now: removed, blocked in this country, or not live yet.";
        case FailureReason::rate_limited: return "YouTube asks to slow down: try again in an hour or so.";
        case FailureReason::downloader_outdated:
            return "YouTube changed, and yt-dlp cannot follow yet. The helper gets fixes by itself: try again in a "
                   "few hours.";
        case FailureReason::no_downloader:
            return "The helper could not get yt-dlp yet: check the internet connection and try again.";
        case FailureReason::not_a_video: return "No video was found at the address the site sent.";
        case FailureReason::network: return "The video's site could not be reached: check the internet connection.";
        // This text, like the one for `internal`, sends the user to the activity log, so it helps
        // only if the cause was logged there.
        case FailureReason::download_failed: return "The download failed; the activity log says how.";
        case FailureReason::no_audio: return "The video had no audio the helper could use.";
        case FailureReason::upload_failed: return "The upload to the service failed: try again.";
        case FailureReason::upload_rejected: return "The service refused the upload.";
        case FailureReason::internal: return "Something went wrong in the helper; the activity log says what.";
        case FailureReason::cancelled: break;
    }
    // Reached by a cancelled job, and by a value that matches no case; without it such a call
    // would run off the function's end, which is undefined.
    return {};
}

}  // namespace kaldri

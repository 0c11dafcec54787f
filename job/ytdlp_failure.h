#pragma once

#include <string_view>

#include "failure_reason.h"

namespace kaldri {

// What a yt-dlp error line says, read by a table of stable fragments of the
// texts yt-dlp prints (its own, and those YouTube gives it to pass on),
// compared without regard to case; the first row that matches decides.
struct YtDlpFailure {
    FailureReason reason = FailureReason::download_failed;
    // YouTube changed its player, its checks or its formats: a newer yt-dlp
    // typically mends it.
    bool newer_may_mend = false;
};
YtDlpFailure classify_ytdlp_error(std::string_view error);

}  // namespace kaldri

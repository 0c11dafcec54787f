#pragma once

#include <string_view>

#include "failure_reason.h"

namespace kaldri {

// What a yt-dlp error line says, read by a table of stable fragments of the
// texts yt-dlp prints (its own, and those YouTube gives it to pass on),
// compared without regard to case or to which apostrophe YouTube used; the
// first row that matches decides, and a line that fits none is
// download_failed. Only yt-dlp's and YouTube's own words are read: the id,
// the addresses and the names in the line are taken out first. A line that
// names no extractor is YouTube's only when `job_url`, the job's address, is
// YouTube's. Whether a newer yt-dlp may mend it follows from the reason.
FailureReason classify_ytdlp_error(std::string_view error, std::string_view job_url = "https://www.youtube.com/");

}  // namespace kaldri

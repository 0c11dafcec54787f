/*
 * Keeps each error report whole for the job and logs it cut to 100 characters; from the 101st on,
 * only one warning is logged.
 */
#include "downloader.h"

#include "job_limits.h"
#include "utf8_text.h"

namespace kaldri {

void YtDlpLogger::error(const std::string& msg) {
    if (download_errors_.size() >= MAX_DOWNLOAD_REPORTS) {
        if (!told_of_dropped_) activity_.log("[WARN] More error reports from this download were dropped");
        told_of_dropped_ = true;
        return;
    }
    download_errors_.push_back(msg);
    activity_.log("[WARN] " + cut_chars(msg, shown_chars::REPORT));
}

}  // namespace kaldri

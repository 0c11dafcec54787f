/*
 * Keeps each error message whole and logs a warning cut to 100 characters.
 */
#include "downloader.h"

#include "utf8_text.h"

namespace kaldri {

void _YTLogger::error(const std::string& msg) {
    download_errors_.push_back(msg);
    activity_._log("[WARN] " + cut_chars(msg, 100));
}

}  // namespace kaldri

#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "activity_log.h"
#include "failure_reason.h"
#include "job_ticket.h"

namespace kaldri {

// The media downloader's own download error, and why in the job's terms.
// Any other exception from a downloader is an unexpected failure of running
// it.
class DownloadError : public std::runtime_error {
public:
    explicit DownloadError(const std::string& text, FailureReason reason = FailureReason::download_failed)
        : std::runtime_error(text), reason_(reason) {}
    FailureReason reason() const noexcept { return reason_; }

private:
    FailureReason reason_;
};

// No downloader to run: none works on this computer and none could be got.
class NoDownloader : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The log sink handed to the downloader for one job: its error reports are
// kept for the job and shown as warnings; everything else is dropped. A
// runaway downloader cannot fill memory or the log: past
// MAX_DOWNLOAD_REPORTS, one line says that the rest were dropped.
class YtDlpLogger {
public:
    YtDlpLogger(std::vector<std::string>& download_errors, const ActivityLog& activity)
        : download_errors_(download_errors), activity_(activity) {}

    void error(const std::string& msg);

private:
    std::vector<std::string>& download_errors_;
    const ActivityLog& activity_;
    bool told_of_dropped_ = false;
};

class Downloader {
public:
    virtual ~Downloader() = default;

    // Fetches the audio of the page at `url` into a file named from
    // `output_template` ("<dir>/audio.%(ext)s"), reporting errors to `logger`
    // and progress to `job`. Returns once the run has finished; throws
    // JobCancelled when `job` was cancelled meanwhile, DownloadError for the
    // downloader's own failure and another exception for anything else.
    virtual void download(const std::string& url, const std::filesystem::path& output_template, YtDlpLogger& logger,
                          JobTicket& job) = 0;
};

}  // namespace kaldri

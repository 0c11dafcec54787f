#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "activity_log.h"
#include "job_ticket.h"

namespace kaldri {

// The media downloader's own download error. Any other exception from a
// downloader is an unexpected failure of running it.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The log sink handed to the downloader for one job: its error reports are
// kept for the job and shown as warnings; everything else is dropped. A
// runaway downloader cannot fill memory or the log: past MAX_REPORTS, one
// line says that the rest were dropped.
class _YTLogger {
public:
    static constexpr std::size_t MAX_REPORTS = 100;

    _YTLogger(std::vector<std::string>& download_errors, const ActivityLog& activity)
        : download_errors_(download_errors), activity_(activity) {}

    void debug(const std::string&) {}
    void info(const std::string&) {}
    void warning(const std::string&) {}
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
    virtual void download(const std::string& url, const std::filesystem::path& output_template,
                          _YTLogger& logger, JobTicket& job) = 0;
};

}  // namespace kaldri

#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "download_request.h"
#include "downloader.h"
#include "job_ticket.h"
#include "uploader.h"

namespace kaldri {

// The job behind POST /api/download-and-upload: fetch the page's audio into a
// private temporary directory, upload it with the token, answer the page.
class DownloadJob {
public:
    DownloadJob(const ActivityLog& activity, Downloader& downloader, Uploader& uploader)
        : activity_(activity), downloader_(downloader), uploader_(uploader) {}

    static constexpr const char* CANCELLED_DETAIL = "Cancelled in the helper";

    // {"ok": true, "jobId": ...} on success, reporting its steps to `job`.
    // Throws HttpError (500 for the download stage, 502 for the upload stage)
    // after writing exactly one "ERROR: " line; when `job` is cancelled, 409
    // after one line that says why. The temporary directory is gone before
    // any of them leaves.
    nlohmann::ordered_json download_and_upload(const DownloadRequest& req, JobTicket& job);

private:
    nlohmann::ordered_json run_in(const std::filesystem::path& dir, const DownloadRequest& req, JobTicket& job);
    void download(const std::filesystem::path& dir, const DownloadRequest& req,
                  std::vector<std::string>& download_errors, JobTicket& job);

    const ActivityLog& activity_;
    Downloader& downloader_;
    Uploader& uploader_;
};

// The activity line for a job that was stopped: it names the job and who
// stopped it, and whether it had started.
std::string cancelled_line(const std::string& job_id, CancelReason reason, bool started);

// The audio files in `dir` (its top level only), in pattern order: "*.m4a",
// "*.mp3", "*.webm", "*.opus", "*.ogg", "*.wav", "*.aac"; within one pattern,
// in the order the directory lists them.
std::vector<std::filesystem::path> find_audio_files(const std::filesystem::path& dir);

}  // namespace kaldri

#pragma once

#include <filesystem>

#include "activity_log.h"
#include "download_request.h"
#include "downloader.h"
#include "job_outcome.h"
#include "job_ticket.h"
#include "uploader.h"

namespace kaldri {

// The job behind a page's download-and-upload: fetch the page's audio into
// the folder its run made, and upload it with the token.
class DownloadJob {
public:
    DownloadJob(const ActivityLog& activity, Downloader& downloader, Uploader& uploader)
        : activity_(activity), downloader_(downloader), uploader_(uploader) {}

    // A JobFunction: JobDone once the server has answered 200, reporting its
    // steps to `job`. Throws JobFailure, with its one "ERROR: " line for the
    // run to write, or JobCancelled.
    JobDone download_and_upload(const DownloadRequest& req, JobTicket& job, const std::filesystem::path& folder);

private:
    std::vector<std::string> download(const std::filesystem::path& folder, const DownloadRequest& req, JobTicket& job);

    const ActivityLog& activity_;
    Downloader& downloader_;
    Uploader& uploader_;
};

// The audio files in `dir` (its top level only), in pattern order: "*.m4a",
// "*.mp3", "*.webm", "*.opus", "*.ogg", "*.wav", "*.aac"; within one pattern,
// in the order the directory lists them.
std::vector<std::filesystem::path> find_audio_files(const std::filesystem::path& dir);

}  // namespace kaldri

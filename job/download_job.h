#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "download_request.h"
#include "downloader.h"
#include "uploader.h"

namespace kaldri {

// The job behind POST /api/download-and-upload: fetch the page's audio into a
// private temporary directory, upload it with the token, answer the page.
class DownloadJob {
public:
    DownloadJob(const ActivityLog& activity, Downloader& downloader, Uploader& uploader)
        : activity_(activity), downloader_(downloader), uploader_(uploader) {}

    // {"ok": true, "jobId": ...} on success. Throws HttpError (500 for the
    // download stage, 502 for the upload stage) after writing exactly one
    // "ERROR: " line. The temporary directory is gone before either leaves.
    nlohmann::ordered_json download_and_upload(const DownloadRequest& req);

private:
    nlohmann::ordered_json run_in(const std::filesystem::path& dir, const DownloadRequest& req);
    void download(const std::filesystem::path& dir, const DownloadRequest& req,
                  std::vector<std::string>& download_errors);

    const ActivityLog& activity_;
    Downloader& downloader_;
    Uploader& uploader_;
};

// The audio files in `dir` (its top level only), in pattern order: "*.m4a",
// "*.mp3", "*.webm", "*.opus", "*.ogg", "*.wav", "*.aac"; within one pattern,
// in the order the directory lists them.
std::vector<std::filesystem::path> find_audio_files(const std::filesystem::path& dir);

}  // namespace kaldri

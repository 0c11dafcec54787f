/*
 * Fetches a page's audio into the job's folder, picks one file from what landed there and uploads
 * it. What the downloader or the uploader throws becomes a JobFailure with one text for the page
 * and one for the log, while JobCancelled passes through untouched, so that the run can tell a
 * stop from a fault. After the transfer, the ticket's sent mark decides whether a cancel still
 * counts.
 */
#include "download_job.h"

#include "ascii_case.h"
#include "job_limits.h"
#include "join.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr const char* AUDIO_EXTENSIONS[] = {".m4a", ".mp3", ".webm", ".opus", ".ogg", ".wav", ".aac"};

}  // namespace

std::vector<std::filesystem::path> find_audio_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> listed;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Like a "*" pattern, skip hidden names; and only a regular file, not
        // a link the downloader might have left, is audio.
        const std::string name = entry.path().filename().string();
        // The link test is needed as well: is_regular_file() follows a link and says yes to one
        // that points at a regular file.
        if (!name.starts_with(".") && entry.is_regular_file() && !entry.is_symlink()) listed.push_back(entry.path());
    }
    std::vector<std::filesystem::path> audio_files;
    // Extensions outside, files inside: the array's order ranks the result, so audio.m4a comes
    // before audio.webm however the directory lists them. The match is case-sensitive: audio.MP3
    // is not taken.
    for (const std::string extension : AUDIO_EXTENSIONS) {
        for (const auto& path : listed) {
            if (path.filename().string().ends_with(extension)) audio_files.push_back(path);
        }
    }
    return audio_files;
}

JobDone DownloadJob::download_and_upload(const DownloadRequest& req, JobTicket& job,
                                         const std::filesystem::path& folder) {
    // Errors from a download that still returned; they matter only if no audio file turns up.
    const std::vector<std::string> download_errors = download(folder, req, job);

    const auto audio_files = find_audio_files(folder);
    if (audio_files.empty()) {
        const std::string detail = download_errors.empty() ? "No audio file produced" : join(download_errors, "; ");
        throw JobFailure(FailureReason::no_audio, cut_chars(detail, shown_chars::NO_AUDIO_DETAIL),
                         "ERROR: " + cut_chars(detail, shown_chars::LINE_REASON));
    }

    const auto& chosen = audio_files.front();
    const auto size_kb = std::filesystem::file_size(chosen) / 1024;
    // substr(1) drops the dot and cannot throw: the name ends in a listed extension and does not
    // begin with a dot, so audio.m4a gives M4A.
    const std::string type = ascii_upper(chosen.extension().string().substr(1));
    activity_.log("Downloaded OK (" + std::to_string(size_kb) + " KB, " + type + ") - Uploading to server...");

    UploadAnswer server;
    // Throws JobCancelled if a cancel came during the download, so the upload never starts.
    job.begin_upload();
    try {
        server = uploader_.upload(req.uploadUrl, req.uploadToken, chosen, job);
    } catch (const JobCancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw JobFailure(FailureReason::upload_failed, std::string("Upload error: ") + e.what(),
                         std::string("ERROR: Upload error - ") + e.what());
    }
    // Once the file is sent the server's answer stands; a cancel that came
    // before it did is the job's end.
    if (!job.body_sent()) job.throw_if_cancelled();
    if (server.status != 200) {
        const std::string code = std::to_string(server.status);
        throw JobFailure(FailureReason::upload_rejected,
                         "Server error " + code + ": " + cut_chars(server.body, shown_chars::SERVER_ANSWER),
                         "ERROR: Server rejected upload (" + code + ")");
    }
    return {req.jobId};
}

std::vector<std::string> DownloadJob::download(const std::filesystem::path& folder, const DownloadRequest& req,
                                               JobTicket& job) {
    std::vector<std::string> download_errors;
    YtDlpLogger logger(download_errors, activity_);
    try {
        downloader_.download(req.youtubeUrl, folder / "audio.%(ext)s", logger, job);
    } catch (const JobCancelled&) {
        throw;
    } catch (const DownloadError& e) {
        const std::string err = cut_chars(e.what(), shown_chars::DETAIL);
        throw JobFailure(e.reason(), "Download failed: " + err,
                         "ERROR: Download failed - " + cut_chars(err, shown_chars::LINE_REASON));
    } catch (const std::exception& e) {
        const std::string err = cut_chars(e.what(), shown_chars::DETAIL);
        // NoDownloader carries no reason of its own, so its type picks one here. DownloadError is
        // a std::exception too and must be caught above, or its reason would be lost.
        const bool none_to_run = dynamic_cast<const NoDownloader*>(&e) != nullptr;
        throw JobFailure(none_to_run ? FailureReason::no_downloader : FailureReason::download_failed,
                         "Download error: " + err,
                         "ERROR: Unexpected download error - " + cut_chars(err, shown_chars::LINE_REASON));
    }
    return download_errors;
}

}  // namespace kaldri

#include "download_job.h"

#include <optional>

#include "ascii_case.h"
#include "http_error.h"
#include "join.h"
#include "private_temp_dir.h"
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
        if (!name.starts_with(".") && entry.is_regular_file() && !entry.is_symlink()) listed.push_back(entry.path());
    }
    std::vector<std::filesystem::path> audio_files;
    for (const std::string extension : AUDIO_EXTENSIONS) {
        for (const auto& path : listed) {
            if (path.filename().string().ends_with(extension)) audio_files.push_back(path);
        }
    }
    return audio_files;
}

std::string cancelled_line(const std::string& job_id, CancelReason reason, bool started) {
    const std::string job = "Job " + cut_chars(job_id, 8) + "... | ";
    if (reason == CancelReason::page_gone) {
        return job + (started ? "Page went away - job cancelled" : "Page went away - dropped before it started");
    }
    return job + "Cancelled in the helper";
}

nlohmann::ordered_json DownloadJob::download_and_upload(const DownloadRequest& req, JobTicket& job) {
    try {
        job.begin_download();
    } catch (const JobCancelled&) {
        // Dropped while it waited; whoever dropped it has said so.
        throw HttpError(409, CANCELLED_DETAIL);
    }
    activity_._log("Job " + cut_chars(req.jobId, 8) + "... | Downloading: " + cut_chars(req.youtubeUrl, 55));
    PrivateTempDir dir;
    std::exception_ptr failure;
    std::optional<CancelReason> cancelled;
    nlohmann::ordered_json answer;
    try {
        answer = run_in(dir.path(), req, job);
    } catch (const JobCancelled& stopped) {
        cancelled = stopped.reason();
    } catch (...) {
        failure = std::current_exception();
    }
    dir.remove();
    if (cancelled) {
        activity_._log(cancelled_line(req.jobId, *cancelled, true));
        throw HttpError(409, CANCELLED_DETAIL);
    }
    if (failure) std::rethrow_exception(failure);
    return answer;
}

nlohmann::ordered_json DownloadJob::run_in(const std::filesystem::path& dir, const DownloadRequest& req,
                                           JobTicket& job) {
    std::vector<std::string> download_errors;
    download(dir, req, download_errors, job);

    const auto audio_files = find_audio_files(dir);
    if (audio_files.empty()) {
        const std::string detail = download_errors.empty() ? "No audio file produced" : join(download_errors, "; ");
        activity_._log("ERROR: " + cut_chars(detail, 80));
        throw HttpError(500, cut_chars(detail, 300));
    }

    const auto& chosen = audio_files.front();
    const auto size_kb = std::filesystem::file_size(chosen) / 1024;
    const std::string type = ascii_upper(chosen.extension().string().substr(1));
    activity_._log("Downloaded OK (" + std::to_string(size_kb) + " KB, " + type + ") - Uploading to server...");

    UploadAnswer server;
    job.begin_upload();
    try {
        server = uploader_.upload(req.uploadUrl, req.uploadToken, chosen, job);
    } catch (const JobCancelled&) {
        throw;
    } catch (const std::exception& e) {
        activity_._log(std::string("ERROR: Upload error - ") + e.what());
        throw HttpError(502, std::string("Upload error: ") + e.what());
    }
    // Sent: from here a cancel comes too late.
    job.finish();
    if (server.status != 200) {
        const std::string code = std::to_string(server.status);
        activity_._log("ERROR: Server rejected upload (" + code + ")");
        throw HttpError(502, "Server error " + code + ": " + cut_chars(server.body, 150));
    }

    activity_._log("Upload OK - Server processing job " + cut_chars(req.jobId, 8) + "...");
    return {{"ok", true}, {"jobId", req.jobId}};
}

void DownloadJob::download(const std::filesystem::path& dir, const DownloadRequest& req,
                           std::vector<std::string>& download_errors, JobTicket& job) {
    _YTLogger logger(download_errors, activity_);
    try {
        downloader_.download(req.youtubeUrl, dir / "audio.%(ext)s", logger, job);
    } catch (const JobCancelled&) {
        throw;
    } catch (const DownloadError& e) {
        const std::string err = cut_chars(e.what(), 200);
        activity_._log("ERROR: Download failed - " + cut_chars(err, 80));
        throw HttpError(500, "Download failed: " + err);
    } catch (const std::exception& e) {
        const std::string err = cut_chars(e.what(), 200);
        activity_._log("ERROR: Unexpected download error - " + cut_chars(err, 80));
        throw HttpError(500, "Download error: " + err);
    }
}

}  // namespace kaldri

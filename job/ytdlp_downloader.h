#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "confinement.h"
#include "downloader.h"
#include "ytdlp_source.h"

namespace kaldri {

// yt-dlp, run as a child process for each job.
class YtDlpDownloader : public Downloader {
public:
    static constexpr const char* FORMAT = "bestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio/best";

    // Each job asks `source` for its yt-dlp, so a newer one, fetched or
    // installed while the helper runs, is used at once.
    // `confinement` says how each run is boxed.
    explicit YtDlpDownloader(YtDlpSource& source, Confinement confinement = {})
        : source_(source), confinement_(std::move(confinement)) {}

    // A download that fails in a way a newer yt-dlp typically mends runs once
    // more when the source has a newer one.
    void download(const std::string& url, const std::filesystem::path& output_template, YtDlpLogger& logger,
                  JobTicket& job) override;

    const Confinement& confinement() const { return confinement_; }

private:
    void run(const YtDlpChoice& ytdlp, const std::string& url, const std::filesystem::path& output_template,
             YtDlpLogger& logger, JobTicket& job);

    YtDlpSource& source_;
    const Confinement confinement_;
};

// yt-dlp's arguments for one download with `ytdlp`.
std::vector<std::string> ytdlp_arguments(const YtDlpChoice& ytdlp, const std::string& url,
                                         const std::filesystem::path& output_template);

}  // namespace kaldri

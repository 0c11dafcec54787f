#pragma once

#include <filesystem>
#include "downloader.h"
#include "program_places.h"

namespace kaldri {

// yt-dlp, run as a child process for each job.
class YtDlpDownloader : public Downloader {
public:
    static constexpr const char* FORMAT = "bestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio/best";

    // yt-dlp is looked for again on each download, so one installed while
    // the helper runs is used at once.
    explicit YtDlpDownloader(ProgramPlaces places) : places_(std::move(places)) {}

    void download(const std::string& url, const std::filesystem::path& output_template,
                  _YTLogger& logger, JobTicket& job) override;

private:
    ProgramPlaces places_;
};

}  // namespace kaldri

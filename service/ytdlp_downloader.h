#pragma once

#include <filesystem>
#include <vector>

#include "downloader.h"

namespace kaldri {

// yt-dlp, run as a child process for each job.
class YtDlpDownloader : public Downloader {
public:
    static constexpr const char* FORMAT = "bestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio/best";

    // `search_dirs`: where to look for the yt-dlp program, in order.
    explicit YtDlpDownloader(std::vector<std::filesystem::path> search_dirs)
        : search_dirs_(std::move(search_dirs)) {}

    void download(const std::string& url, const std::filesystem::path& output_template,
                  _YTLogger& logger) override;

private:
    std::vector<std::filesystem::path> search_dirs_;
};

// Where the helper looks for yt-dlp: beside its own executable (a bundled
// copy), then each directory on PATH, then, on macOS, Homebrew's two prefixes,
// which an app started from the Finder does not have on its PATH.
std::vector<std::filesystem::path> downloader_search_dirs(const std::filesystem::path& executable_dir,
                                                          const char* path_variable);

}  // namespace kaldri

#pragma once

#include <optional>
#include <string>

namespace kaldri {

// The body of a job, as the site's page sends it.
struct DownloadRequest {
    std::string youtubeUrl;
    std::string uploadUrl;
    std::string uploadToken;
    std::string jobId;
    // Accepted and kept for the site's sake; the job does not use them.
    std::optional<std::string> audioFormat = "mp3";
    std::optional<std::string> audioQuality = "128k";
};

}  // namespace kaldri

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
    // Accepted and kept for the site's sake, which has always sent them; the
    // job uses neither: it uploads the audio as YouTube serves it, unconverted.
    std::optional<std::string> audioFormat = "mp3";
    std::optional<std::string> audioQuality = "128k";
};

}  // namespace kaldri

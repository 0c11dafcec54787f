#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Decodes a job body. Throws HttpError(422) when the body is not a JSON object,
// a required member is missing or null, or a member is not a string. Members
// that the record does not list are ignored.
DownloadRequest parse_download_request(std::string_view body);

}  // namespace kaldri

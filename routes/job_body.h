#pragma once

#include <string_view>

#include "download_request.h"

namespace kaldri {

// Decodes a job's body. Throws HttpError(422) when the body is not a JSON
// object, a required member is missing or null, or a member is not a string.
// Members that the record does not list are ignored.
DownloadRequest parse_download_request(std::string_view body);

}  // namespace kaldri

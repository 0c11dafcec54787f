#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "job_ticket.h"

namespace kaldri {

// The upload could not be made: the file, the address or the connection
// failed. The text says which.
class UploadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UploadAnswer {
    long status = 0;
    std::string body;  // valid UTF-8, at most the first 64 KiB of the answer
};

class Uploader {
public:
    virtual ~Uploader() = default;

    // Sends `file` to `url` as the one part of a multipart form, with the
    // token, reporting the bytes sent to `job`. Returns the server's answer,
    // whatever its status; throws JobCancelled when `job` was cancelled
    // meanwhile, and UploadError when there is no answer.
    virtual UploadAnswer upload(const std::string& url, const std::string& token, const std::filesystem::path& file,
                                JobTicket& job) = 0;
};

}  // namespace kaldri

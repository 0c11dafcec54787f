#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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
    // token. Returns the server's answer, whatever its status; throws
    // UploadError when there is none.
    virtual UploadAnswer upload(const std::string& url, const std::string& token,
                                const std::filesystem::path& file) = 0;
};

}  // namespace kaldri

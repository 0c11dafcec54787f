#pragma once

#include <chrono>
#include <string>

#include "system_proxies.h"
#include "uploader.h"

namespace kaldri {

// Uploads with libcurl, streaming the file from disk: memory does not grow
// with the file's size. It keeps MAX_SERVER_ANSWER_BYTES of the answer.
class CurlUploader : public Uploader {
public:
    // `origin` goes in every upload's Origin header. `timeout` bounds the
    // connect and any stretch without progress, not the whole transfer: a
    // slow upload that keeps moving is never cut off. `proxies` are the
    // system's, read at each upload; none names only the environment's.
    CurlUploader(std::string origin, std::chrono::seconds timeout, ProxySource proxies = {});

    UploadAnswer upload(const std::string& url, const std::string& token, const std::filesystem::path& file,
                        JobTicket& job) override;

private:
    std::string origin_;
    std::chrono::seconds timeout_;
    ProxySource proxies_;
};

}  // namespace kaldri

// Any bytes as a job's body: a DownloadRequest that holds the fields that
// were sent, or a 422, never a crash.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_error.h"
#include "job_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kaldri::DownloadRequest request;
    try {
        request = kaldri::parse_download_request(text);
    } catch (const kaldri::HttpError& e) {
        if (e.status() != 422) __builtin_trap();
        return 0;
    }
    // Accepted: an object with the four strings, each as it was sent.
    const auto body = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) __builtin_trap();
    const auto sent = [&](const char* name) { return body.at(name).get<std::string>(); };
    if (request.youtubeUrl != sent("youtubeUrl") || request.uploadUrl != sent("uploadUrl") ||
        request.uploadToken != sent("uploadToken") || request.jobId != sent("jobId")) {
        __builtin_trap();
    }
    return 0;
}

// Any bytes as a job's body: a DownloadRequest or an HttpError, never a crash.
#include <cstdint>
#include <string_view>

#include "http_error.h"
#include "job_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        kaldri::parse_download_request(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const kaldri::HttpError& e) {
        if (e.status() != 422) __builtin_trap();
    }
    return 0;
}

#include "curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace kaldri {

void init_curl_once() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace kaldri

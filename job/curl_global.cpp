/*
 * Keeps libcurl's process-wide start apart from per-handle options, which the two setters write
 * onto a caller's handle before its transfer runs.
 */
#include "curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace kaldri {

void init_curl_once() {
    static std::once_flag initialised;
    // Threads arriving during the first call wait here until it ends, so none goes on to a
    // half-initialised libcurl.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set_safety(CURL* handle, const CurlSafety& safety) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, safety.protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(safety.connect_timeout.count()));
    // Works with the time below: under 1 byte per second for stall_timeout seconds ends the
    // transfer.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(safety.stall_timeout.count()));
}

void set_proxy(CURL* handle, const ProxyChoice& choice) {
    // libcurl copies both strings.
    if (choice.proxy) curl_easy_setopt(handle, CURLOPT_PROXY, choice.proxy->c_str());
    // Set even without a chosen proxy, since libcurl may then take one from the environment.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, choice.no_proxy.c_str());
}

}  // namespace kaldri

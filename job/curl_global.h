#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "system_proxies.h"

namespace kaldri {

// libcurl's global set-up, once per process, before any handle: the uploader
// and the release fetch both call it. Any thread.
void init_curl_once();

// What every request of the helper's holds to, set in one place: only the
// protocols named; no redirect followed by libcurl (a caller that follows one
// checks it first); no signals, since other threads run; certificates and
// host names checked; a time to connect; and a stall limit, no byte for that
// long.
struct CurlSafety {
    const char* protocols;
    std::chrono::seconds connect_timeout;
    std::chrono::seconds stall_timeout;
};
void set_safety(CURL* handle, const CurlSafety& safety);

// The proxy a request takes (choose_proxy).
void set_proxy(CURL* handle, const ProxyChoice& choice);

// libcurl's handles, each freed as libcurl asks.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;
// CURL and CURLM may be the same type to the compiler: a deleter of its own.
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace kaldri

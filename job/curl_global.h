#pragma once

#include <curl/curl.h>

#include <memory>

namespace kaldri {

// libcurl's global set-up, once per process, before any handle: the uploader
// and the release fetch both call it. Any thread.
void init_curl_once();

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

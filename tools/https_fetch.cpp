#include "https_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "ascii_case.h"
#include "control_chars.h"
#include "sha256.h"
#include "tool_errors.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// At most this many redirects from the address asked for to its file.
constexpr int MAX_REDIRECTS = 5;
// A redirect's own body is read and dropped, up to this.
constexpr std::uint64_t MAX_REDIRECT_BODY = 64 * 1024;

// Where the body goes, and the bound on it.
struct Sink {
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_big = false;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    Sha256* hash = nullptr;
    const FetchProgress* progress = nullptr;
    bool follow = true;
    std::optional<std::string> redirect;  // when not following
    long status = 0;                      // of the answer being read
};

bool is_redirect(long status) { return status >= 300 && status < 400; }

std::size_t take(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<Sink*>(target);
    const std::size_t bytes = size * count;
    const std::uint64_t limit = is_redirect(sink.status) ? MAX_REDIRECT_BODY : sink.max_bytes;
    if (sink.received + bytes > limit) {
        sink.too_big = true;
        return 0;  // ends the transfer
    }
    sink.received += bytes;
    if (is_redirect(sink.status)) return bytes;  // not the file
    if (sink.text) sink.text->append(data, bytes);
    if (sink.file && std::fwrite(data, 1, bytes, sink.file) != bytes) return 0;
    if (sink.hash) sink.hash->add({data, bytes});
    return bytes;
}

// Each answer's status line, before its body: "HTTP/1.1 302 Found".
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<Sink*>(target);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const auto space = line.find(' ');
        long status = 0;
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
            if (line[i] < '0' || line[i] > '9') break;
            status = status * 10 + (line[i] - '0');
        }
        sink.status = status;
    }
    return size * count;
}

int on_transfer(void* target, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    const auto& sink = *static_cast<Sink*>(target);
    if (sink.progress && *sink.progress && !is_redirect(sink.status)) {
        (*sink.progress)(static_cast<std::uint64_t>(done > 0 ? done : 0),
                         total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
    }
    return 0;
}

std::string short_address(const std::string& url) { return cut_chars(to_valid_utf8(url), 120); }

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host of an https address, lower-cased; none for anything else.
std::optional<std::string> https_host(const std::string& url) {
    if (has_control_character(url) || !ascii_lower(url).starts_with("https://")) return std::nullopt;
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    std::string lower = ascii_lower(host);
    curl_free(host);
    return lower;
}

// Throws unless `url` is https on one of the hosts the settings trust.
void check_address(const FetchSettings& settings, const std::string& url, const std::string& reached_from) {
    const auto host = https_host(url);
    if (!host) {
        throw FetchFailed(reached_from.empty() ? "not an https address: " + short_address(url)
                                               : reached_from + " redirects to an address that is not https");
    }
    if (std::find(settings.hosts.begin(), settings.hosts.end(), *host) == settings.hosts.end()) {
        throw FetchFailed((reached_from.empty() ? short_address(url) + " is" : reached_from + " redirects to") +
                          " a host the helper does not fetch from: " + cut_chars(to_valid_utf8(*host), 80));
    }
}

// One request to `url` into `sink`; its status. Time left is `deadline`'s.
long get_once(const FetchSettings& settings, const std::string& url, Sink& sink,
              std::chrono::steady_clock::time_point deadline) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw FetchFailed("cannot start an HTTP client");
    CURL* handle = curl.get();

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed here, one at a time, each to a trusted host.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
    // A length announced past the bound is refused before its first byte.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::max(sink.max_bytes, MAX_REDIRECT_BODY)));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "kaldri-quenlow-helper");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

    sink.status = 0;
    sink.received = 0;
    const CURLcode result = curl_easy_perform(handle);
    const std::string where = short_address(url);
    if (sink.too_big || result == CURLE_FILESIZE_EXCEEDED) throw FetchFailed(where + " is larger than expected");
    if (result == CURLE_OPERATION_TIMEDOUT) throw FetchFailed(where + " timed out");
    if (result != CURLE_OK) {
        throw FetchFailed(where + ": " + to_valid_utf8(error_text[0] ? error_text : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(status)) {
        const char* target = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target);
        if (!target) throw FetchFailed(where + " answered HTTP " + std::to_string(status) + " with nowhere to go");
        sink.redirect = target;
    }
    return status;
}

// A GET of `url` into `sink`, through at most MAX_REDIRECTS redirects, each
// to a trusted https host; or, when the sink does not follow, the redirect.
void get(const FetchSettings& settings, const std::string& first_url, Sink& sink) {
    check_address(settings, first_url, "");
    const auto deadline = std::chrono::steady_clock::now() + settings.total_timeout;
    std::string url = first_url;
    for (int redirects = 0;; ++redirects) {
        sink.redirect.reset();
        const long status = get_once(settings, url, sink, deadline);
        const std::string where = short_address(url);
        if (sink.redirect) {
            check_address(settings, *sink.redirect, where);
            if (!sink.follow) return;
            if (redirects == MAX_REDIRECTS) throw FetchFailed(where + " redirects more than " + std::to_string(MAX_REDIRECTS) + " times");
            url = *sink.redirect;
            continue;
        }
        if (status != 200) throw FetchFailed(where + " answered HTTP " + std::to_string(status));
        return;
    }
}

}  // namespace

HttpsFetch::HttpsFetch(FetchSettings settings) : settings_(std::move(settings)) {}

std::string HttpsFetch::text(const std::string& url, std::uint64_t max_bytes) const {
    std::string body;
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.text = &body;
    get(settings_, url, sink);
    return body;
}

std::optional<std::string> HttpsFetch::redirect(const std::string& url) const {
    std::string ignored;
    Sink sink;
    sink.max_bytes = 64 * 1024;
    sink.text = &ignored;
    sink.follow = false;
    get(settings_, url, sink);
    return sink.redirect;
}

void HttpsFetch::to_file(const std::string& url, const std::filesystem::path& file, std::uint64_t max_bytes,
                         Sha256& hash, const FetchProgress& progress) const {
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
    if (!out) throw FetchFailed("cannot write " + file.filename().string());
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.file = out.get();
    sink.hash = &hash;
    sink.progress = &progress;
    get(settings_, url, sink);
    if (std::fflush(out.get()) != 0) throw FetchFailed("cannot write " + file.filename().string());
}

}  // namespace kaldri

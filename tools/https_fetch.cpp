/*
 * Fetches over https with libcurl, into a string or a file, or just to learn where an address
 * redirects. Each public method fills in a Sink saying where the body goes and how large it may
 * be, then hands it to get(), which runs the transfer and turns failures into FetchFailed. During
 * the transfer curl calls back into take() with the body and on_transfer() with the progress. Each
 * call has its own handle and Sink, and shares only the settings, which it does not change.
 */
#include "https_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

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

// Where the body goes, and the bound on it.
struct Sink {
    // The pointers are borrowed and must outlive the transfer; a null one means that output is not
    // wanted.
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_big = false;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    Sha256* hash = nullptr;
    const FetchProgress* progress = nullptr;
    bool follow = true;
    std::optional<std::string> redirect;  // when not following
};

std::size_t take(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<Sink*>(target);
    const std::size_t bytes = size * count;
    // The bound is checked before anything is stored, so a piece that would cross it is refused
    // whole: with a limit of 65536 and 65000 received, 600 more bytes are dropped.
    if (sink.received + bytes > sink.max_bytes) {
        sink.too_big = true;
        return 0;  // ends the transfer
    }
    sink.received += bytes;
    if (sink.text) sink.text->append(data, bytes);
    // A short write, as on a full disk, also ends the transfer, before these bytes reach the hash.
    if (sink.file && std::fwrite(data, 1, bytes, sink.file) != bytes) return 0;
    if (sink.hash) sink.hash->add({data, bytes});
    return bytes;
}

// curl gives a total of 0 while the size is unknown, which is passed on as none. Returning
// anything but 0 would abort the transfer.
int on_transfer(void* target, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    const auto& sink = *static_cast<Sink*>(target);
    if (sink.progress && *sink.progress) {
        (*sink.progress)(static_cast<std::uint64_t>(done > 0 ? done : 0),
                         total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
    }
    return 0;
}

std::string short_address(const std::string& url) { return cut_chars(to_valid_utf8(url), 120); }

// Runs one GET into `sink`.
void get(const FetchSettings& settings, const std::string& url, Sink& sink) {
    if (has_control_character(url) || !ascii_lower(url).starts_with("https://")) {
        throw FetchFailed("not an https address: " + short_address(url));
    }
    static std::once_flag initialised;
    // Fetches may start on several threads, so the global set-up runs once and the others wait for
    // it.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw FetchFailed("cannot start an HTTP client");
    CURL* handle = curl.get();

    // Zeroed so that an empty buffer later means curl left no message, and its general text for
    // the code is used.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, sink.follow ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 8L);
    // Keeps curl from using signals for its timeouts, which does not suit a program with threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
    // Less than 1 byte a second for the whole stall_timeout ends the transfer. This, the connect
    // limit and the total limit all come back as CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(settings.total_timeout.count()));
    // This can refuse a body by its announced size before it is read; take() holds the bound when
    // no size was announced.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "kaldri-quenlow-helper");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    // Progress is off by default in curl, and on_transfer would not be called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode result = curl_easy_perform(handle);
    const std::string where = short_address(url);
    // This comes first because a refusal by take() reaches curl as a mere write error, which would
    // hide the reason.
    if (sink.too_big || result == CURLE_FILESIZE_EXCEEDED) throw FetchFailed(where + " is larger than expected");
    if (result == CURLE_UNSUPPORTED_PROTOCOL) throw FetchFailed(where + " redirects to an address that is not https");
    if (result == CURLE_OPERATION_TIMEDOUT) throw FetchFailed(where + " timed out");
    if (result != CURLE_OK) {
        throw FetchFailed(where + ": " + to_valid_utf8(error_text[0] ? error_text : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (!sink.follow && status >= 300 && status < 400) {
        const char* target = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target);
        // The string belongs to the handle and goes with it, so it is copied. It is null when a
        // 3xx answer names no place, and redirect then stays none.
        if (target) sink.redirect = target;
        return;
    }
    // The body has already gone into the sink by now, so after a throw a file may hold an error
    // page.
    if (status != 200) throw FetchFailed(where + " answered HTTP " + std::to_string(status));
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
    // The body is thrown away but still bounded: an answer over 65536 bytes throws, redirect or
    // not.
    sink.max_bytes = 64 * 1024;
    sink.text = &ignored;
    sink.follow = false;
    get(settings_, url, sink);
    return sink.redirect;
}

void HttpsFetch::to_file(const std::string& url, const std::filesystem::path& file, std::uint64_t max_bytes,
                         Sha256& hash, const FetchProgress& progress) const {
    // The x makes opening fail when the file already exists, so nothing is overwritten. The file
    // is closed on every way out but not removed after a failure.
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
    if (!out) throw FetchFailed("cannot write " + file.filename().string());
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.file = out.get();
    sink.hash = &hash;
    sink.progress = &progress;
    get(settings_, url, sink);
    // Bytes still buffered may fail to reach the disk only here, and FileCloser ignores what
    // fclose returns.
    if (std::fflush(out.get()) != 0) throw FetchFailed("cannot write " + file.filename().string());
}

}  // namespace kaldri

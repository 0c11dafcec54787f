#include "https_fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "ascii_case.h"
#include "control_chars.h"
#include "curl_global.h"
#include "file_closer.h"
#include "sha256.h"
#include "tool_errors.h"
#include "utf8_text.h"
#include "version.h"

namespace kaldri {
namespace {

// A redirect's own body is read and dropped, up to this.
constexpr std::uint64_t MAX_REDIRECT_BODY = std::uint64_t{64} * 1024;

// Where the body goes, and the bound on it.
struct Sink {
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;  // of the answer being read
    bool too_big = false;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    Sha256* hash = nullptr;
    const std::string* sha256 = nullptr;  // the file's, known before
    const FetchProgress* progress = nullptr;
    bool follow = true;
    std::optional<std::string> redirect;  // when not following
    long status = 0;                      // of the answer being read
    // A file's transfer goes on from here: the bytes already written and
    // hashed, asked for again from this offset.
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> range_start;  // from the answer's Content-Range
    std::optional<std::uint64_t> range_end;    // its last byte, as declared
    std::optional<std::uint64_t> file_length;  // the whole file's, as declared
    bool length_declared = false;              // a Content-Length, chunks or HTTP/2 framing mark the body's end
    bool wrong_range = false;                  // a 206 answer that does not go on where the file stopped
    bool range_read = false;                   // a 206 answer read to its declared end, and no further
    bool cannot_restart = false;
    CURLcode result = CURLE_OK;  // of the last request
};

bool is_redirect(long status) { return status >= 300 && status < 400; }

// Back to the first byte: the server sends the whole file again.
bool restart(Sink& sink) {
    if (!sink.file || !sink.hash) return false;
    if (std::fflush(sink.file) != 0 || std::fseek(sink.file, 0, SEEK_SET) != 0) return false;
    if (::ftruncate(::fileno(sink.file), 0) != 0) return false;
    sink.hash->reset();
    sink.offset = 0;
    return true;
}

std::size_t take(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<Sink*>(target);
    const std::size_t bytes = size * count;
    // A redirect's body, or the 416 that says a file was whole already, is
    // no part of the file.
    if (is_redirect(sink.status) || sink.status == 416) {
        if (sink.received + bytes > MAX_REDIRECT_BODY) {
            sink.too_big = true;
            return 0;  // ends the transfer
        }
        sink.received += bytes;
        return bytes;  // not the file
    }
    if (sink.received == 0) {
        // A partial answer must go on where the file stopped, though no range
        // was asked for (then at its start).
        if (sink.status == 206 && sink.range_start != sink.offset) {
            sink.wrong_range = true;
            return 0;
        }
        // A range asked for, from a server that does not serve ranges: all of
        // the file again.
        if (sink.offset > 0 && sink.status == 200 && !restart(sink)) {
            sink.cannot_restart = true;
            return 0;
        }
    }
    // A partial answer is read to the end it declared: what a server sends
    // past it is not the file's.
    std::size_t kept = bytes;
    if (sink.status == 206 && sink.range_start && sink.range_end) {
        const std::uint64_t declared = *sink.range_end - *sink.range_start + 1;
        kept = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, declared - sink.received));
    }
    if (sink.offset + sink.received + kept > sink.max_bytes) {
        sink.too_big = true;
        return 0;
    }
    sink.received += kept;
    if (sink.text) sink.text->append(data, kept);
    if (sink.file && std::fwrite(data, 1, kept, sink.file) != kept) return 0;
    if (sink.hash) sink.hash->add({data, kept});
    if (kept < bytes) {
        sink.range_read = true;
        return 0;  // ends the transfer at the range's end
    }
    return bytes;
}

// The first and last byte of a partial answer: "bytes 1000-1999/4000".
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> length;  // of the whole file; none for "*"
};

// A number of at most 19 digits at the start of `value`, taken off it.
std::optional<std::uint64_t> take_number(std::string_view& value) {
    std::uint64_t number = 0;
    std::size_t digits = 0;
    for (; digits < value.size() && digits < 19 && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        number = number * 10 + static_cast<std::uint64_t>(value[digits] - '0');
    }
    if (digits == 0) return std::nullopt;
    value.remove_prefix(digits);
    return number;
}

std::optional<ByteRange> byte_range(std::string_view value) {
    constexpr std::string_view UNIT = "bytes ";
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!ascii_lower(value.substr(0, UNIT.size())).starts_with(UNIT)) return std::nullopt;
    value.remove_prefix(UNIT.size());
    const auto first = take_number(value);
    if (!first || !value.starts_with('-')) return std::nullopt;
    value.remove_prefix(1);
    const auto last = take_number(value);
    if (!last || *last < *first || !value.starts_with('/')) return std::nullopt;
    value.remove_prefix(1);
    return ByteRange{*first, *last, take_number(value)};
}

// "bytes */4000": the length of a file whose asked range starts at its end.
std::optional<std::uint64_t> unsatisfied_length(std::string_view value) {
    constexpr std::string_view UNIT = "bytes */";
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!ascii_lower(value.substr(0, UNIT.size())).starts_with(UNIT)) return std::nullopt;
    value.remove_prefix(UNIT.size());
    return take_number(value);
}

// Each answer's status line, before its body ("HTTP/1.1 302 Found"), and the
// range a partial answer holds.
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
        sink.range_start.reset();
        sink.range_end.reset();
        sink.file_length.reset();
        // Only HTTP/1 may end a body where its connection ends; HTTP/2 and 3
        // frame every body, and libcurl takes a stream cut short for an error.
        sink.length_declared = !line.starts_with("HTTP/1.");
    } else if (constexpr std::string_view NAME = "content-range:"; ascii_lower(line.substr(0, NAME.size())) == NAME) {
        if (const auto range = byte_range(line.substr(NAME.size()))) {
            sink.range_start = range->first;
            sink.range_end = range->last;
            sink.file_length = range->length;
        } else if (const auto whole = unsatisfied_length(line.substr(NAME.size()))) {
            sink.file_length = whole;
        }
    } else {
        const std::string lower = ascii_lower(line);
        if (lower.starts_with("content-length:") ||
            (lower.starts_with("transfer-encoding:") && lower.find("chunked") != std::string::npos)) {
            sink.length_declared = true;
        }
    }
    return size * count;
}

int on_transfer(void* target, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    const auto& sink = *static_cast<Sink*>(target);
    // Only the file's own answers, and only the bytes the file took: libcurl
    // counts those of an answer refused at its first byte too.
    if (sink.progress && *sink.progress && (sink.status == 200 || sink.status == 206)) {
        // A resumed transfer counts from where the file stands, towards the
        // whole file's length where its range says it.
        const std::uint64_t before = sink.status == 206 ? sink.offset : 0;
        std::optional<std::uint64_t> whole;
        if (sink.status == 206 && sink.file_length) {
            whole = sink.file_length;
        } else if (total > 0) {
            whole = before + static_cast<std::uint64_t>(total);
        }
        (*sink.progress)(sink.offset + sink.received, whole);
    }
    return 0;
}

// A transfer that the network broke: what came stays good, and the rest may
// be asked for again.
bool broke_midway(CURLcode result) {
    switch (result) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return true;
        default: return false;
    }
}

// An error shows this much of an address, and of a host it refused.
constexpr std::size_t ADDRESS_CHARS_SHOWN = 120;
constexpr std::size_t HOST_CHARS_SHOWN = 80;

std::string short_address(const std::string& url) { return cut_chars(to_valid_utf8(url), ADDRESS_CHARS_SHOWN); }

// The host of an https address, lower-cased; none for anything else.
std::optional<std::string> https_host(const std::string& url) {
    if (has_control_character(url) || !ascii_lower(url).starts_with("https://")) return std::nullopt;
    const CurlPtr<CURLU> parsed(curl_url());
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
        throw FetchFailed(
            (reached_from.empty() ? short_address(url) + " is" : reached_from + " redirects to") +
            " a host the helper does not fetch from: " + cut_chars(to_valid_utf8(*host), HOST_CHARS_SHOWN));
    }
}

// One request to `url` into `sink`; its status. Time left is `deadline`'s; a
// sink with an offset asks for the rest of the file from there.
long get_once(const FetchSettings& settings, const SystemProxies& proxies, const std::string& url, Sink& sink,
              std::chrono::steady_clock::time_point deadline) {
    init_curl_once();
    const CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) throw FetchFailed("cannot start an HTTP client");
    CURL* handle = curl.get();

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Redirects are followed here, one at a time, each to a trusted host.
    set_safety(
        handle,
        {.protocols = "https", .connect_timeout = settings.connect_timeout, .stall_timeout = settings.stall_timeout});
    if (!settings.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str());
    set_proxy(handle, choose_proxy(url, proxies, environment_variable));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
    // A length announced past the bound is refused before its first byte.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::max(sink.max_bytes, MAX_REDIRECT_BODY)));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, PACKAGE_NAME);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    // Only the header: the answer is checked here, 206 or 200 alike.
    const std::string range = std::to_string(sink.offset) + "-";
    if (sink.offset > 0) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());

    sink.status = 0;
    sink.received = 0;
    sink.range_start.reset();
    sink.range_end.reset();
    sink.file_length.reset();
    sink.range_read = false;
    CURLcode result = curl_easy_perform(handle);
    if (sink.range_read && result == CURLE_WRITE_ERROR) result = CURLE_OK;
    // A partial answer that ended before its declared end was cut, whatever
    // the connection said, and one whose range ends before the file does
    // leaves the rest to ask for: either way, the rest is asked for again.
    if (result == CURLE_OK && sink.status == 206 && sink.range_start && sink.range_end &&
        (sink.received < *sink.range_end - *sink.range_start + 1 ||
         (sink.file_length && *sink.range_end + 1 < *sink.file_length))) {
        result = CURLE_PARTIAL_FILE;
    }
    // A file without a length or chunks ends where the connection does, and
    // a connection dropped without TLS's close_notify cannot be told from
    // one that ended, even before its first byte: unless the file so far has
    // the hash it must have, the rest is asked for, and a 416 says there is
    // none.
    if (result == CURLE_OK && sink.file && sink.status == 200 && !sink.length_declared &&
        !(sink.sha256 && sink.hash && sink.hash->hex_so_far() == *sink.sha256)) {
        result = CURLE_PARTIAL_FILE;
    }
    sink.result = result;
    const std::string where = short_address(url);
    if (sink.wrong_range) throw FetchFailed(where + " answered a range that does not go on where the file stopped");
    if (sink.cannot_restart) throw FetchFailed("cannot write " + where + "'s file anew");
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

// A GET of `url` into `sink`, through at most max_redirects redirects, each
// to a trusted https host; or, when the sink does not follow, the redirect.
void get(const FetchSettings& settings, const SystemProxies& proxies, const std::string& first_url, Sink& sink,
         std::chrono::steady_clock::time_point deadline) {
    check_address(settings, first_url, "");
    std::string url = first_url;
    for (int redirects = 0;; ++redirects) {
        sink.redirect.reset();
        const long status = get_once(settings, proxies, url, sink, deadline);
        const std::string where = short_address(url);
        if (sink.redirect) {
            check_address(settings, *sink.redirect, where);
            if (!sink.follow) return;
            if (redirects == settings.max_redirects)
                throw FetchFailed(where + " redirects more than " + std::to_string(settings.max_redirects) + " times");
            url = *sink.redirect;
            continue;
        }
        const bool rest = status == 206 && sink.offset > 0;
        // Asked for the rest of a file that was whole already.
        const bool was_whole = status == 416 && sink.offset > 0 && sink.file_length == sink.offset;
        if (status != 200 && !rest && !was_whole) {
            throw FetchFailed(where + " answered HTTP " + std::to_string(status));
        }
        return;
    }
}

}  // namespace

HttpsFetch::HttpsFetch(FetchSettings settings, ProxySource proxies)
    : settings_(std::move(settings)), proxies_(std::move(proxies)) {}

SystemProxies HttpsFetch::system_proxies() const { return proxies_ ? proxies_() : SystemProxies{}; }

std::string HttpsFetch::text(const std::string& url, std::uint64_t max_bytes) const {
    std::string body;
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.text = &body;
    get(settings_, system_proxies(), url, sink, std::chrono::steady_clock::now() + settings_.total_timeout);
    return body;
}

std::optional<std::string> HttpsFetch::redirect(const std::string& url) const {
    std::string ignored;
    Sink sink;
    sink.max_bytes = MAX_REDIRECT_BODY;
    sink.text = &ignored;
    sink.follow = false;
    get(settings_, system_proxies(), url, sink, std::chrono::steady_clock::now() + settings_.total_timeout);
    return sink.redirect;
}

void HttpsFetch::to_file(const std::string& url, const std::filesystem::path& file, std::uint64_t max_bytes,
                         const std::string& sha256, Sha256& hash, const FetchProgress& progress) const {
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
    if (!out) throw FetchFailed("cannot write " + file.filename().string());
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.file = out.get();
    sink.hash = &hash;
    sink.sha256 = &sha256;
    sink.progress = &progress;
    // One time limit for the file, however many times it is resumed. Each
    // try asks the same address again, so its redirects are checked again;
    // the caller's hash of the whole file decides whether the halves belong
    // together.
    const auto deadline = std::chrono::steady_clock::now() + settings_.total_timeout;
    const SystemProxies proxies = system_proxies();
    for (int resumes = 0;; ++resumes) {
        try {
            get(settings_, proxies, url, sink, deadline);
            break;
        } catch (const FetchFailed&) {
            // Only the file's own answer goes on, though none of its bytes
            // came; an error page cut short does not.
            const bool file_answer = sink.status == 200 || sink.status == 206;
            if (!file_answer || !broke_midway(sink.result) || resumes == settings_.max_resumes ||
                std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
            if (std::fflush(out.get()) != 0) throw FetchFailed("cannot write " + file.filename().string());
            sink.offset += sink.received;
        }
    }
    if (std::fflush(out.get()) != 0) throw FetchFailed("cannot write " + file.filename().string());
}

}  // namespace kaldri

#include "curl_uploader.h"

#include <curl/curl.h>

#include <memory>

#include "control_chars.h"
#include "curl_global.h"
#include "job_limits.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

std::size_t keep_answer(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<std::string*>(target);
    const std::size_t bytes = size * count;
    const std::size_t room = MAX_SERVER_ANSWER_BYTES - std::min(body.size(), MAX_SERVER_ANSWER_BYTES);
    body.append(data, std::min(bytes, room));
    return bytes;
}

// Called often while data moves: reports the bytes sent, and marks the body
// sent once its last byte is out; a cancel that came first stops the upload.
int on_transfer(void* target, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
    const auto known = [](curl_off_t bytes) {
        return bytes > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(bytes)) : std::nullopt;
    };
    auto& job = *static_cast<JobTicket*>(target);
    if (total > 0 && sent >= total && !job.body_sent() && !job.mark_sent()) return 1;
    job.report(known(sent).value_or(0), known(total));
    return 0;
}

void check(CURLcode code, const char* what) {
    if (code != CURLE_OK) throw UploadError(std::string(what) + ": " + curl_easy_strerror(code));
}

void check(CURLMcode code) {
    if (code != CURLM_OK) throw UploadError(curl_multi_strerror(code));
}

// Runs the transfer to its end; throws JobCancelled when the job is
// cancelled first. A cancel wakes the wait at once, also while no data moves,
// when libcurl would look at a progress callback only once a second.
CURLcode perform(CURL* handle, JobTicket& job) {
    const std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi) throw UploadError("cannot start an HTTP client");
    check(curl_multi_add_handle(multi.get(), handle));
    struct Attached {
        CURLM* multi;
        CURL* handle;
        JobTicket& job;
        ~Attached() {
            job.set_waker({});
            curl_multi_remove_handle(multi, handle);
        }
    } attached{multi.get(), handle, job};
    job.set_waker([multi = multi.get()] { curl_multi_wakeup(multi); });

    for (int running = 1;;) {
        check(curl_multi_perform(multi.get(), &running));
        if (running == 0) break;
        job.throw_if_cancelled();
        check(curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr));
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    throw UploadError("the upload ended without a result");
}

}  // namespace

CurlUploader::CurlUploader(std::string origin, std::chrono::seconds timeout, ProxySource proxies)
    : origin_(std::move(origin)), timeout_(timeout), proxies_(std::move(proxies)) {
    init_curl_once();
}

UploadAnswer CurlUploader::upload(const std::string& url, const std::string& token, const std::filesystem::path& file,
                                  JobTicket& job) {
    // libcurl takes the address as a C string: past a NUL it would upload
    // somewhere else than the page asked.
    if (has_control_character(url)) throw UploadError("unsupported address (it holds a control character)");
    // A token with CR, LF or another control character would add headers of
    // its own to the request.
    if (has_control_character(token)) throw UploadError("the upload token holds a control character");

    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) throw UploadError("cannot start an HTTP client");
    CURL* handle = curl.get();

    CurlPtr<curl_mime> form(curl_mime_init(handle));
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, "file");
    // The file is opened when the request is sent and closed when it ends.
    check(curl_mime_filedata(part, file.c_str()), "cannot read the audio file");
    // Always these two, whatever the container (M4A, WebM, Opus ...): the
    // service's server expects them and reads the format from the bytes
    // (docs/api.md says so); the helper converts nothing.
    curl_mime_filename(part, "audio.mp3");
    curl_mime_type(part, "audio/mpeg");

    CurlPtr<curl_slist> headers;
    // "Name:" with nothing after it tells libcurl to drop the header; "Name;"
    // sends it with an empty value, which is what an empty token is.
    const std::string token_header = token.empty() ? "X-Upload-Token;" : "X-Upload-Token: " + token;
    // The empty Expect drops it: libcurl would otherwise ask for 100-continue
    // and wait a second for servers that never answer it.
    const std::string no_expect = "Expect:";
    for (const std::string& header : {token_header, "Origin: " + origin_, no_expect}) {
        // On success the list grows in place; its head stays the first node.
        curl_slist* head = curl_slist_append(headers.get(), header.c_str());
        if (!head) throw UploadError("out of memory");
        if (!headers) headers.reset(head);
    }

    std::string body;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // The upload server may be plain http on this computer, and its
    // redirect is its answer, never followed.
    set_safety(handle, {.protocols = "http,https", .connect_timeout = timeout_, .stall_timeout = timeout_});
    set_proxy(handle, choose_proxy(url, proxies_ ? proxies_() : SystemProxies{}, environment_variable));
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_answer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &job);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = perform(handle, job);
    // A cancel that stopped the transfer is the job's end, not a failed upload.
    if (result == CURLE_ABORTED_BY_CALLBACK) job.throw_if_cancelled();
    if (result != CURLE_OK) {
        const std::string detail = error_text[0] ? error_text : curl_easy_strerror(result);
        throw UploadError(to_valid_utf8(detail));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return {status, to_valid_utf8(body)};
}

}  // namespace kaldri

// The release fetch against a scripted https server on loopback. The input's
// first byte chooses the call (to_file, text or redirect), whether progress
// is watched, a bound smaller than the file and a sum not the file's; each byte after it is the
// server's next answer, whatever was asked: its low four bits the kind (the
// whole file with a length, without one, in chunks; a cut; a right, wrong,
// short or overlong range; a malformed Content-Range; redirects to itself,
// to another host, to http, with nowhere to go or with a body past the
// bound; a 416; an error page; a connection closed with no answer), its high
// four bits where a cut falls or which variant.
//
// The oracle: every range asked for starts where the file on disk stands; a
// fetch that succeeds has exactly the file, and its hash, within its bound;
// text that succeeds is the file (or, ended by a close, the start of it);
// a redirect returned is to https and the trusted host; progress never
// counts past the file; and a fetch ends, with the file or with FetchFailed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "https_fetch.h"
#include "local_https.h"
#include "private_temp_dir.h"
#include "sha256.h"
#include "tool_errors.h"

namespace {

using namespace kaldri;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "oracle broken: %s\n", what);
    __builtin_trap();
}
namespace fs = std::filesystem;
namespace http = https_test::http;

// The file the server has: bytes that tell their place.
const std::string& the_file() {
    static const std::string file = [] {
        std::string bytes;
        for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
        return bytes;
    }();
    return file;
}

struct Script {
    std::mutex mutex;
    std::vector<std::uint8_t> answers;  // guarded by mutex
    std::size_t next = 0;               // guarded by mutex
    fs::path written;                   // the fetch's file; guarded by mutex
};

Script& script() {
    static auto* shared = new Script;
    return *shared;
}

https_test::Response answer(http::status status, std::string body) {
    https_test::Response response{status, 11};
    response.body() = std::move(body);
    return response;
}

https_test::Response with(https_test::Response response, const char* header) {
    response.set(header, "1");
    return response;
}

// A partial answer of file[first, until), saying it runs to `declared_last`.
https_test::Response partial(std::size_t first, std::size_t until, std::size_t declared_last) {
    const std::string& file = the_file();
    https_test::Response response = answer(http::status::partial_content, file.substr(first, until - first));
    response.set(http::field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(declared_last) +
                                                 "/" + std::to_string(file.size()));
    response.content_length(declared_last + 1 - first);
    return response;
}

https_test::Response redirect_to(const std::string& location, std::string body = "") {
    https_test::Response response = answer(http::status::found, std::move(body));
    if (!location.empty()) response.set(http::field::location, location);
    return response;
}

https_test::Response serve(const https_test::Request& request) {
    Script& s = script();
    const std::lock_guard lock(s.mutex);
    const std::string& file = the_file();
    const std::string range(request[http::field::range]);
    std::size_t from = 0;
    if (!range.empty()) {
        from = std::stoul(range.substr(range.find('=') + 1));
        std::error_code error;
        const auto on_disk = fs::file_size(s.written, error);
        if (error || on_disk != from) broken("a range asked for does not start where the file stands");
    }
    if (s.next >= s.answers.size()) return answer(http::status::not_found, "");
    const std::uint8_t step = s.answers[s.next++];
    const std::size_t variant = step >> 4;
    const std::size_t start = std::min(from, file.size());
    const std::size_t cut = std::min<std::size_t>(file.size(), variant * 200);
    const std::size_t last = file.size() - 1;
    const std::string host(request[http::field::host]);
    switch (step % 16) {
        case 0: return answer(http::status::ok, file);
        case 1: return with(answer(http::status::ok, file), LocalHttps::CLOSE_DELIMITED);
        case 2: return with(answer(http::status::ok, file), LocalHttps::CHUNKED);
        case 3: {
            https_test::Response response = answer(http::status::ok, file.substr(0, cut));
            response.content_length(file.size());  // more than sent: a cut
            return response;
        }
        case 4: return start < file.size() ? partial(start, file.size(), last) : answer(http::status::ok, file);
        case 5: return partial(std::min(start + 1, last), file.size(), last);  // not where the file stopped
        case 6:                                                                // cut short of the end it declares
            return start < file.size() ? partial(start, std::max(start, std::min(file.size(), start + cut)), last)
                                       : answer(http::status::ok, file);
        case 7: {  // a range that ends before the file does, with the rest sent past it
            if (start >= last) return answer(http::status::ok, file);
            https_test::Response response = partial(start, file.size(), std::min(last - 1, start + cut));
            response.content_length(file.size() - start);
            return response;
        }
        case 8: {  // a Content-Range that says nothing sound
            static constexpr const char* MALFORMED[] = {"bytes",
                                                        "bytes -5/3000",
                                                        "bytes 9-3/3000",
                                                        "octets 0-9/10",
                                                        "bytes 0-2999/abc",
                                                        "bytes 0-2999",
                                                        "bytes */3000",
                                                        "bytes 0-99999999999999999999/1"};
            https_test::Response response = answer(http::status::partial_content, file.substr(start));
            response.set(http::field::content_range, MALFORMED[variant % std::size(MALFORMED)]);
            return response;
        }
        case 9: return redirect_to(std::string(request.target()));
        case 10: {
            static constexpr const char* ELSEWHERE[] = {"https://elsewhere.example/release.zip", "http://", "", "/"};
            const std::string to = ELSEWHERE[variant % 4];
            if (to == "http://") return redirect_to("http://" + host + std::string(request.target()));
            if (to == "/") return redirect_to("/other/" + std::to_string(variant), std::string(variant * 100, 'r'));
            return redirect_to(to);  // another host, or nowhere to go
        }
        case 11:  // a body past what a redirect may carry, with no length to refuse it by
            return with(redirect_to(std::string(request.target()), std::string(70 * 1024, 'r')), LocalHttps::CHUNKED);
        case 12: {
            https_test::Response response = answer(http::status::range_not_satisfiable, std::string(variant * 10, 'x'));
            response.set(http::field::content_range,
                         variant % 2 ? "bytes */" + std::to_string(file.size()) : std::string("bytes */"));
            return response;
        }
        case 13: return answer(variant % 2 ? http::status::internal_server_error : http::status::forbidden, "no");
        case 14: return with(answer(http::status::ok, ""), LocalHttps::DROP);
        default: return with(answer(http::status::ok, file.substr(0, cut)), LocalHttps::CLOSE_DELIMITED);
    }
}

struct Served {
    PrivateTempDir dir;
    TestCertificate certificate = TestCertificate::make();
    LocalHttps server{certificate, serve};
    HttpsFetch fetch;

    Served()
        : fetch([this] {
              std::ofstream(dir.path() / "ca.pem") << certificate.certificate;
              return FetchSettings{.hosts = {"127.0.0.1"},
                                   .ca_file = dir.path() / "ca.pem",
                                   .connect_timeout = std::chrono::seconds(5),
                                   .stall_timeout = std::chrono::seconds(2),
                                   .total_timeout = std::chrono::seconds(20)};
          }()) {}
};

const std::string& file_sum() {
    static const std::string sum = [] {
        Sha256 whole;
        whole.add(the_file());
        return whole.hex();
    }();
    return sum;
}

// The file, fetched to disk: what succeeds is the file, whole.
// A wrong `sum` (a caller that expects another release) only makes a close
// look like a cut: the file is still checked against its own hash.
void check_to_file(const HttpsFetch& fetch, const std::string& url, const fs::path& file, std::uint64_t bound,
                   const std::string& sum, bool watched) {
    std::uint64_t most = 0;
    const FetchProgress progress = [&](std::uint64_t done, std::optional<std::uint64_t>) {
        if (done > the_file().size()) broken("progress counted past the file");
        most = std::max(most, done);
    };
    Sha256 hash;
    try {
        fetch.to_file(url, file, bound, sum, hash, watched ? progress : FetchProgress{});
    } catch (const FetchFailed&) {
        return;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (got != the_file()) broken("a fetch that succeeded has not the file");
    if (got.size() > bound) broken("a fetch that succeeded is over its bound");
    if (hash.hex() != file_sum()) broken("a fetch that succeeded has not the file's hash");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: its threads serve until the process ends.
    static Served& served = *new Served;
    if (size == 0) return 0;
    const fs::path file = served.dir.path() / "file";
    fs::remove(file);
    {
        Script& s = script();
        const std::lock_guard lock(s.mutex);
        s.answers.assign(data + 1, data + std::min<std::size_t>(size, 13));
        s.next = 0;
        s.written = file;
    }
    const std::uint8_t mode = data[0];
    const std::uint64_t bound = mode & 0x08 ? 1000 : 1 << 20;
    const std::string url = served.server.url("/release.zip");
    switch (mode % 4) {
        case 2: {
            std::string text;
            try {
                text = served.fetch.text(url, bound);
            } catch (const FetchFailed&) {
                return 0;
            }
            if (text.size() > bound) broken("text over its bound");
            if (!the_file().starts_with(text)) broken("text that is not the file's");
            return 0;
        }
        case 3: {
            std::optional<std::string> to;
            try {
                to = served.fetch.redirect(url);
            } catch (const FetchFailed&) {
                return 0;
            }
            if (to && !to->starts_with("https://127.0.0.1:")) broken("a redirect to an address not trusted");
            return 0;
        }
        default: {
            const std::string sum = mode & 0x10 ? std::string(64, '0') : file_sum();
            check_to_file(served.fetch, url, file, bound, sum, mode & 0x04);
            return 0;
        }
    }
}

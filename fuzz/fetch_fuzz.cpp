// The release fetch against a scripted https server on loopback: each input
// byte is the server's next answer (a whole file with or without a length,
// a cut, a right or wrong range, a range cut short, a redirect, a 416),
// whatever was asked.
//
// The oracle: every range asked for starts where the file on disk stands; a
// fetch that succeeds has exactly the file, and its hash; a cut is never a
// success; and a fetch ends, with the file or with FetchFailed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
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
    const std::size_t start = std::min(from, file.size());
    const std::size_t cut = std::min<std::size_t>(file.size(), (step >> 3) * 100);
    const auto partial = [&](std::size_t first, std::size_t until) {
        https_test::Response response = answer(http::status::partial_content, file.substr(first, until - first));
        response.set(http::field::content_range, "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(file.size() - 1) + "/" +
                                                     std::to_string(file.size()));
        response.content_length(file.size() - first);
        return response;
    };
    switch (step % 8) {
        case 0: return answer(http::status::ok, file);
        case 1: {
            https_test::Response response = answer(http::status::ok, file);
            response.set(LocalHttps::CLOSE_DELIMITED, "1");
            return response;
        }
        case 2: {
            https_test::Response response = answer(http::status::ok, file.substr(0, cut));
            response.content_length(file.size());  // more than sent: a cut
            return response;
        }
        case 3: return partial(start, file.size());
        case 4: return partial(std::min(start + 1, file.size()), file.size());
        case 5: return partial(start, std::max(start, std::min(file.size(), start + cut)));
        case 6: {
            https_test::Response response = answer(http::status::found, "");
            response.set(http::field::location, request.target());
            return response;
        }
        default: {
            https_test::Response response = answer(http::status::range_not_satisfiable, "");
            response.set(http::field::content_range, "bytes */" + std::to_string(file.size()));
            return response;
        }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: its threads serve until the process ends.
    static Served& served = *new Served;
    const fs::path file = served.dir.path() / "file";
    fs::remove(file);
    {
        Script& s = script();
        const std::lock_guard lock(s.mutex);
        s.answers.assign(data, data + std::min<std::size_t>(size, 12));
        s.next = 0;
        s.written = file;
    }
    static const std::string sum = [] {
        Sha256 whole;
        whole.add(the_file());
        return whole.hex();
    }();
    Sha256 hash;
    bool fetched = true;
    try {
        served.fetch.to_file(served.server.url("/release.zip"), file, 1 << 20, sum, hash, {});
    } catch (const FetchFailed&) {
        fetched = false;
    }
    if (!fetched) return 0;
    std::ifstream in(file, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (got != the_file()) broken("a fetch that succeeded has not the file");
    Sha256 expected;
    expected.add(the_file());
    if (hash.hex() != expected.hex()) broken("a fetch that succeeded has not the file's hash");
    return 0;
}

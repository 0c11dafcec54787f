// What one daily check for a new yt-dlp costs when there is nothing new: the
// bytes that cross the network and the time, against a release server on
// loopback that offers a list the size of yt-dlp's, signed with an RSA-4096
// key as yt-dlp's is. Prints a Markdown table.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench_main.h"
#include "local_https.h"
#include "private_temp_dir.h"
#include "release_fixtures.h"
#include "tool_fetcher.h"

using namespace kaldri;
namespace http = https_test::http;

// Sets up a signed list, a server for it and a tool store that already has the release, then times
// the same check again and again. Returns 1 if a check fetches something, as the figures would
// then not be those of a check with nothing new.
int run() {
    const ReleaseAsset asset{"yt-dlp_linux.zip", "yt-dlp_linux"};
    // The names of a recent release's assets, each with its line.
    std::string sums;
    for (const char* name : {"yt-dlp",
                             "yt-dlp.exe",
                             "yt-dlp.tar.gz",
                             "yt-dlp_arm64.exe",
                             "yt-dlp_linux",
                             "yt-dlp_linux.zip",
                             "yt-dlp_linux_aarch64",
                             "yt-dlp_linux_aarch64.zip",
                             "yt-dlp_linux_armv7l",
                             "yt-dlp_linux_armv7l.zip",
                             "yt-dlp_macos",
                             "yt-dlp_macos.zip",
                             "yt-dlp_musllinux",
                             "yt-dlp_musllinux.zip",
                             "yt-dlp_musllinux_aarch64",
                             "yt-dlp_musllinux_aarch64.zip",
                             "yt-dlp_win.zip",
                             "yt-dlp_win_arm64.zip",
                             "yt-dlp_win_x86.zip",
                             "yt-dlp_x86.exe"}) {
        // The digest is of the name, not of a real file: only the list's size and form matter
        // here, and a digest's length does not depend on its input.
        sums += sha256_of(name) + "  " + name + "\n";
    }
    const TestSigningKey key("bench <bench@test.example>", 4096);
    // Signed once the list is complete, as any later change to it would make the signature fail.
    const std::string signature = key.sign(sums);
    const std::string tag = "2026.12.10";

    const TestCertificate certificate = TestCertificate::make();
    // Atomic because the server's handler, which may run on another thread, adds to them while
    // run() waits in a fetch.
    std::atomic<std::uint64_t> bytes_sent{0};
    std::atomic<int> requests{0};
    // The handler needs the server's address, yet is itself an argument of the server's
    // constructor. The pointer is filled in right after, before the first request is made.
    LocalHttps* self = nullptr;
    LocalHttps server(certificate, [&](const https_test::Request& request) {
        https_test::Response response{http::status::ok, 11};
        const std::string target(request.target());
        // Has to come before the ends_with test below, which this address would pass too. The
        // redirect is the only place where the tag appears: neither the list nor the signature
        // names it.
        if (target == "/latest/download/SHA2-256SUMS") {
            response.result(http::status::found);
            response.set(http::field::location, self->url("/download/" + tag + "/SHA2-256SUMS"));
        } else if (target.ends_with("/SHA2-256SUMS")) {
            response.body() = sums;
        } else if (target.ends_with("/SHA2-256SUMS.sig")) {
            response.body() = signature;
        } else {
            response.result(http::status::not_found);
        }
        response.prepare_payload();
        std::ostringstream head;
        // Streams the status line and headers as text, to count them. prepare_payload comes first
        // so that the Content-Length it sets is included. TLS's own bytes are not in the count.
        head << response.base();
        bytes_sent += head.str().size() + response.body().size();
        ++requests;
        return response;
    });
    self = &server;

    PrivateTempDir scratch;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // HttpsFetch is given its path.
    std::ofstream(scratch.path() / "ca.pem") << certificate.certificate;
    const ToolStore store(scratch.path() / "tools");
    store.open();
    // The kept copy is this release's already: the check ends at the list.
    std::filesystem::create_directories(store.root() / "yt-dlp" / tag);
    // The same digest as the list's line for asset.archive, so the kept copy matches what the
    // server offers. Changing how the list is made means changing this too.
    std::ofstream(store.root() / "yt-dlp" / tag / ".sha256") << sha256_of("yt-dlp_linux.zip") << "\n";
    FetchSettings settings;
    settings.hosts = {"127.0.0.1"};
    settings.ca_file = scratch.path() / "ca.pem";
    const HttpsFetch fetch(settings);
    const ReleaseSigningKey trusted(key.public_key());
    // The Deno address is never asked for here, as only yt-dlp is fetched; the server would answer
    // it with 404.
    const ToolFetcher fetcher(fetch, store, trusted, {server.url("/latest/download/"), server.url("/deno/"), ""});

    constexpr int RUNS = 20;
    std::vector<double> times;
    for (int run = 0; run < RUNS + 1; ++run) {
        const auto started = std::chrono::steady_clock::now();
        if (fetcher.fetch(Tool::ytdlp, asset, std::nullopt, std::nullopt, {})) return 1;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        if (run > 0) times.push_back(took.count());  // the first warms up
    }
    std::sort(times.begin(), times.end());
    // The counters include the warm-up, so they are divided by all 21 checks, while `times` holds
    // only the 20 counted ones. The whole-number division for requests turns, say, 63 into 3 per
    // check.
    const auto per_check = static_cast<double>(bytes_sent) / (RUNS + 1);
    std::printf("| measure | value |\n|---|---|\n");
    std::printf("| requests per check | %d |\n", requests / (RUNS + 1));
    std::printf("| bytes the server sends per check, headers included | %.0f |\n", per_check);
    std::printf("| of which the list and its signature | %zu + %zu |\n", sums.size(), signature.size());
    std::printf(
        "| time per check on loopback (TLS, RSA-4096 verification), median of %d (worst) | %.1f ms (%.1f ms) |\n", RUNS,
        times[times.size() / 2], times.back());
    return 0;
}

int main() {
    return kaldri::run_benchmark([] { return run(); });
}

// The first job on a fresh computer: from the helper's first tool check to
// the first job's download done, with neither yt-dlp nor Deno there, against
// a release server offering archives of the real releases' sizes. Run it on
// a slow link (bench/first_job.sh limits loopback to 20 Mbit/s). Then a
// transfer cut at half: the bytes fetched in all. Prints Markdown rows,
// each starting with the label given as its one argument.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "activity_log.h"
#include "bench_main.h"
#include "local_https.h"
#include "local_tools.h"
#include "private_temp_dir.h"
#include "release_fixtures.h"
#include "sha256.h"
#include "tool_fetcher.h"
#include "tool_keeper.h"

using namespace kaldri;
namespace http = https_test::http;
using Clock = std::chrono::steady_clock;

namespace {

// The current releases' archives: yt-dlp's folder build (about the size of
// its one-file build, which packs the same files) and Deno 2.8's Linux zip.
constexpr std::size_t YTDLP_BYTES = 34'100'000;
constexpr std::size_t DENO_BYTES = 43'800'000;
const ReleaseAsset YTDLP_ASSET{"yt-dlp_linux.zip", "yt-dlp_linux"};
const ReleaseAsset DENO_ASSET{"deno-x86_64-unknown-linux-gnu.zip", "deno"};
constexpr const char* TAG = "2026.12.10";

// Bytes that do not compress, as a release's mostly do not.
std::string filler(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
}

// The fetch of yt-dlp's latest release, in the words of the tree built: the
// bench also builds against commits from before the one fetch(tool).
void fetch_ytdlp(const ToolFetcher& fetcher) {
#if __has_include("tool_table.h")
    fetcher.fetch(Tool::ytdlp, YTDLP_ASSET, std::nullopt, std::nullopt, {});
#else
    fetcher.fetch_ytdlp(YTDLP_ASSET, std::nullopt, std::nullopt, {});
#endif
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int run(int argc, char** argv) {
    const std::string label = argc > 1 ? argv[1] : "this build";
    PrivateTempDir scratch;
    const std::string ytdlp_program =
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo " +
        std::string(TAG) +
        "; exit 0; fi\n"
        "echo audio > '" +
        (scratch.path() / "audio.m4a").string() + "'\n";
    const std::string deno_program = "#!/bin/sh\necho 'deno 2.8.2 (stable, release, x86_64-unknown-linux-gnu)'\n";
    const std::string ytdlp_zip =
        make_zip({{ZipEntry::file, YTDLP_ASSET.executable, ytdlp_program, 0755},
                  {ZipEntry::file, "_internal/base_library.zip", filler(YTDLP_BYTES, 1), 0644}});
    const std::string deno_zip = make_zip(
        {{ZipEntry::file, "deno", deno_program, 0755}, {ZipEntry::file, "filler", filler(DENO_BYTES, 2), 0644}});
    const std::string sums = sha256_of(ytdlp_zip) + "  " + YTDLP_ASSET.archive + "\n";
    const TestSigningKey key("bench <bench@test.example>", 4096);
    const std::string signature = key.sign(sums);

    const TestCertificate certificate = TestCertificate::make();
    std::atomic<bool> cut_first{false};
    std::atomic<std::uint64_t> archive_bytes{0};
    LocalHttps* self = nullptr;
    LocalHttps server(certificate, [&](const https_test::Request& request) {
        https_test::Response response{http::status::ok, 11};
        const std::string target(request.target());
        const auto redirect = [&](const std::string& to) {
            response.result(http::status::found);
            response.set(http::field::location, self->url(to));
        };
        if (target == "/yt-dlp/latest/download/SHA2-256SUMS") {
            redirect("/yt-dlp/download/" + std::string(TAG) + "/SHA2-256SUMS");
        } else if (target.ends_with("/SHA2-256SUMS")) {
            response.body() = sums;
        } else if (target.ends_with("/SHA2-256SUMS.sig")) {
            response.body() = signature;
        } else if (target.ends_with("/" + YTDLP_ASSET.archive)) {
            const std::string range(request[http::field::range]);
            const std::size_t from = range.starts_with("bytes=") ? std::stoul(range.substr(6)) : 0;
            std::size_t to = ytdlp_zip.size();
            if (from > 0) {
                response.result(http::status::partial_content);
                response.set(http::field::content_range, "bytes " + std::to_string(from) + "-" +
                                                             std::to_string(ytdlp_zip.size() - 1) + "/" +
                                                             std::to_string(ytdlp_zip.size()));
            } else if (cut_first.exchange(false)) {
                to = ytdlp_zip.size() / 2;
            }
            response.body() = ytdlp_zip.substr(from, to - from);
            response.content_length(ytdlp_zip.size() - from);  // more than sent when cut
            archive_bytes += to - from;
            return response;
        } else if (target == "/deno/latest/download/" + DENO_ASSET.archive + ".sha256sum") {
            redirect("/deno/download/v2.8.2/" + DENO_ASSET.archive + ".sha256sum");
        } else if (target.ends_with(".sha256sum")) {
            response.body() = sha256_of(deno_zip) + "  " + DENO_ASSET.archive + "\n";
        } else if (target.ends_with("/" + DENO_ASSET.archive)) {
            response.body() = deno_zip;
        } else {
            response.result(http::status::not_found);
        }
        response.prepare_payload();
        return response;
    });
    self = &server;

    std::ofstream(scratch.path() / "ca.pem") << certificate.certificate;
    FetchSettings settings;
    settings.hosts = {"127.0.0.1"};
    settings.ca_file = scratch.path() / "ca.pem";
    const HttpsFetch fetch(settings);
    const ReleaseSigningKey trusted(key.public_key());
    const ReleaseSites sites{server.url("/yt-dlp/latest/download/"), server.url("/deno/latest/download/"), ""};

    // The yt-dlp archive alone, as the target counts it.
    double ytdlp_alone = 0;
    {
        Sha256 hash;
        const auto started = Clock::now();
        fetch.to_file(server.url("/yt-dlp/download/" + std::string(TAG) + "/" + YTDLP_ASSET.archive),
                      scratch.path() / "alone.zip", 1ULL << 30, sha256_of(ytdlp_zip), hash, {});
        ytdlp_alone = seconds_since(started);
        std::filesystem::remove(scratch.path() / "alone.zip");
    }

    // A fresh computer: nothing kept, nothing on the search path.
    const ToolStore store(scratch.path() / "tools");
    const ToolFetcher fetcher(fetch, store, trusted, sites);
    const ActivityLog activity([] { return std::tm{}; });
    VersionProbe probe;
    const LocalTools local(ProgramPlaces{{}, {"/usr/bin", "/bin"}}, probe);
    KeeperTimes times;
    times.first_check_delay = std::chrono::milliseconds(0);
    double first_job = 0;
    double both_tools = 0;
    {
#if __has_include("keeper_parts.h")
        ToolKeeper keeper(KeeperParts{local, store, fetcher, activity, [](const std::string&) {}, {}, {}},
                          KeeperBuilds{YTDLP_ASSET, DENO_ASSET}, times);
#else
        ToolKeeper keeper(
            local, store, fetcher, YTDLP_ASSET, DENO_ASSET, activity, [](const std::string&) {}, times);
#endif
        const auto started = Clock::now();
        keeper.start();
        JobTicket job("first");
        const YtDlpChoice ytdlp = keeper.choose(job);
        const std::string run = "'" + ytdlp.program.string() + "' https://media.example/first";
        if (std::system(run.c_str()) != 0 || !std::filesystem::exists(scratch.path() / "audio.m4a")) return 1;
        first_job = seconds_since(started);
        while (keeper.checks_done() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        both_tools = seconds_since(started);
    }

    // Cut at half, once: what the fetch costs in all.
    std::filesystem::remove_all(store.root() / "yt-dlp");
    archive_bytes = 0;
    cut_first = true;
    std::string resumed;
    const auto started = Clock::now();
    try {
        fetch_ytdlp(fetcher);
        char text[160];
        std::snprintf(text, sizeof text, "%.2f times the archive, in %.1f s",
                      static_cast<double>(archive_bytes) / static_cast<double>(ytdlp_zip.size()),
                      seconds_since(started));
        resumed = text;
    } catch (const std::exception& e) {
        resumed = std::string("failed: ") + e.what();
    }

    std::printf("| %s | %.1f s | %.1f s | %.1f s | %.1f s | %s |\n", label.c_str(), ytdlp_alone, first_job,
                first_job - ytdlp_alone, both_tools, resumed.c_str());
    return 0;
}

int main(int argc, char** argv) {
    return kaldri::run_benchmark([&] { return run(argc, argv); });
}

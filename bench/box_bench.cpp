// yt-dlp's download of one file, confined (Landlock) against unconfined, side
// by side in one run, pairs in turn with their order alternating: the box's
// cost for a job. The real yt-dlp on PATH, a file served on loopback.
//   kaldri_box_bench URL RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "activity_log.h"
#include "bench_main.h"
#include "confinement.h"
#include "job_ticket.h"
#include "local_ytdlp.h"
#include "private_temp_dir.h"
#include "program_places.h"
#include "ytdlp_downloader.h"

namespace kaldri {
namespace {

// Works on its own copy, so the caller's lists keep their run order. An even count gives the upper
// of the two middle values: index 2 of four. At least one value is needed.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double one_download(const std::string& url, const Confinement& confinement) {
    // What the download needs is built before the clock starts, so finding yt-dlp and making the
    // folder are not timed. The folder is new on each call, so a file from an earlier download
    // cannot satisfy the check below.
    LocalYtDlp local(program_places("/nonexistent", std::getenv("PATH"), {}));
    std::vector<std::string> reports;
    const ActivityLog activity([] { return std::tm{}; });
    YtDlpLogger logger(reports, activity);
    JobTicket ticket("bench");
    const PrivateTempDir job;
    const auto started = std::chrono::steady_clock::now();
    YtDlpDownloader(local.source, confinement).download(url, job.path() / "audio.%(ext)s", logger, ticket);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // yt-dlp replaces %(ext)s with the extension of what it fetched, so any result but an m4a ends
    // the bench here. The look at the disk comes after the clock has stopped.
    if (!std::filesystem::exists(job.path() / "audio.m4a")) throw std::runtime_error("no audio downloaded");
    return took.count();
}

int run(int argc, char** argv) {
    if (argc != 3) throw std::runtime_error("usage: kaldri_box_bench URL RUNS");
    const std::string url = argv[1];
    const int runs = std::stoi(argv[2]);
    const Confinement boxed;
    Confinement open;
    open.enabled = false;
    // Without Landlock both sides would run unconfined and the ratio would mean nothing.
    if (boxed.landlock_abi() == 0) throw std::runtime_error("this kernel offers no Landlock: nothing to compare");
    one_download(url, boxed);  // warms the caches, not counted
    one_download(url, open);
    std::vector<double> confined, unconfined, ratios;
    for (int i = 0; i < runs; ++i) {
        // Even rounds run the confined download first, odd ones second, so a drift in speed does
        // not favour one side. In round 1, first = 2.0 s is the open run and second = 2.1 s the
        // boxed one: the pushes below sort them back, and the ratio is 1.05.
        const bool boxed_first = i % 2 == 0;
        const double first = one_download(url, boxed_first ? boxed : open);
        const double second = one_download(url, boxed_first ? open : boxed);
        confined.push_back(boxed_first ? first : second);
        unconfined.push_back(boxed_first ? second : first);
        ratios.push_back(confined.back() / unconfined.back());
    }
    std::printf("| measure | value |\n|---|---|\n");
    std::printf("| Landlock ABI | %d |\n", boxed.landlock_abi());
    std::printf("| download confined, median of %d | %.3f s |\n", runs, median(confined));
    std::printf("| download unconfined, median of %d | %.3f s |\n", runs, median(unconfined));
    std::printf("| ratio of the medians | %.3f |\n", median(confined) / median(unconfined));
    std::printf("| median of the pairs' ratios (range) | %.3f (%.3f to %.3f) |\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}

}  // namespace
}  // namespace kaldri

int main(int argc, char** argv) {
    return kaldri::run_benchmark([&] { return kaldri::run(argc, argv); });
}

// Cancel and a page that leaves, measured in the helper's own service (its
// routes, job, yt-dlp and upload, without the window, whose Cancel calls the
// same board), and the job route's latency while a job runs.
//
// usage: job_control_bench SLOW_MEDIA_URL FAST_MEDIA_URL UPLOAD_URL RUNS
// SLOW_MEDIA_URL serves a long file slowly, so every job is still
// downloading when it is stopped; FAST_MEDIA_URL a large one at full speed,
// for uploads to a server that never reads. Prints a Markdown table.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "api_server.h"
#include "bench_main.h"
#include "curl_uploader.h"
#include "download_job.h"
#include "local_ytdlp.h"
#include "raw_http.h"
#include "stalled_receiver.h"
#include "ytdlp_downloader.h"

namespace kaldri {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The command line of every process now running whose words hold `token`.
struct Found {
    // cancel_once also uses this as a process group's id, which holds because yt-dlp leads its own
    // group.
    pid_t pid = 0;
    std::vector<std::string> words;
};
// Returns the first match in the order /proc lists them, or nothing. The token is a job's id,
// which job_request puts into the media address and so into yt-dlp's command line; asking for
// "yt-dlp" as well keeps out other programs that carry the id.
std::optional<Found> find_process(const std::string& token) {
    std::optional<Found> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        // atoi gives 0 for names that are not numbers, such as "self" or "meminfo", so only
        // process folders go on.
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A process that ended since readdir named it has no file left to read: the text is empty,
        // and it is passed over here like one that does not match.
        if (all.find(token) == std::string::npos || all.find("yt-dlp") == std::string::npos) continue;
        std::vector<std::string> words;
        std::stringstream split(all);
        // The kernel ends each argument with a NUL, so splitting there keeps arguments that
        // contain spaces whole.
        for (std::string word; std::getline(split, word, '\0');) words.push_back(word);
        found = Found{pid, words};
        break;
    }
    ::closedir(proc);
    return found;
}

// Polls every 200 microseconds, which is about the finest step the timings built on it can show.
// Throws after 60 s, so when it returns normally the condition has held; `what` completes the
// message.
template <class Ready>
void wait_until(Ready ready, const char* what) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (Clock::now() > deadline) throw std::runtime_error(std::string("timed out waiting for ") + what);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// An even count gives the lower of the two middle values: index 1 of four. Needs at least one
// value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// Nearest rank, with no interpolation: `share` runs from 0 (smallest) to 1 (largest). Of 300
// values, 0.99 * 299 = 296.01 picks index 296, and 0.5 * 299 = 149.5 rounds up to index 150.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::llround(share * static_cast<double>(values.size() - 1)))];
}

// The helper's service in this process, its server on a thread of its own. The measuring methods
// play the page over real connections to port_, and reach into board_ directly to watch a job's
// progress and to cancel it. Each one starts its own jobs and sees them ended, so that the next
// measurement does not share the machine with a leftover download.
class Bench {
public:
    Bench(std::string media, std::string fast_media, std::string upload)
        : media_(std::move(media)), fast_media_(std::move(fast_media)), upload_(std::move(upload)) {
        // Port 0 lets the system choose a free one. Binding before the thread starts means port_
        // is set before any client reads it.
        port_ = server_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.serve(); });
    }
    ~Bench() {
        // serve() has to return before join() can, and the thread has to be joined before the
        // members it uses are destroyed. This also runs when a measurement throws.
        server_.stop();
        thread_.join();
    }

    std::string job_request(const std::string& id) const { return job_request(id, media_, upload_); }
    std::string job_request(const std::string& id, const std::string& media, const std::string& upload) const {
        // The id goes in twice: as jobId, by which the board finds the job, and in the media
        // address, by which find_process finds its yt-dlp.
        const nlohmann::json body = {
            {"youtubeUrl", media + "?job=" + id}, {"uploadUrl", upload}, {"uploadToken", "t"}, {"jobId", id}};
        return request_text("POST", "/api/download-and-upload", port_, {{"Content-Type", "application/json"}},
                            body.dump());
    }

    // The job is downloading, its yt-dlp has fetched some bytes; returns yt-dlp.
    Found downloading(const std::string& id) {
        std::optional<Found> found;
        wait_until(
            [&] {
                // The board is asked first, as it is cheaper than reading all of /proc. A job not
                // yet on the board, or one with no bytes so far, just means another round.
                const auto progress = board_.find(id);
                if (!progress || progress->state != JobState::downloading || progress->done_bytes == 0) return false;
                found = find_process(id);
                return found.has_value();
            },
            "a download");
        return *found;
    }

    // Cancel pressed: until yt-dlp's group is gone and the folder removed.
    double cancel_once(int run) {
        const std::string id = "cancel-" + std::to_string(run);
        RawClient page(port_);
        page.send(job_request(id));
        const Found ytdlp = downloading(id);
        // The word after -o is yt-dlp's output template, which lies in the job's folder, so its
        // parent is the folder that has to vanish. It is read now because the command line is gone
        // once the process is.
        const auto out = std::find(ytdlp.words.begin(), ytdlp.words.end(), "-o");
        const std::filesystem::path dir = std::filesystem::path(*std::next(out)).parent_path();
        const auto pressed = Clock::now();
        board_.cancel(board_.find(id)->serial, CancelReason::in_helper);
        // Signal 0 sends nothing and only asks whether the target exists; the negative pid asks
        // for the whole group, so children of yt-dlp still running count too. The clock stops
        // before the page's answer is read, which leaves the answer's own time out.
        wait_until([&] { return ::kill(-ytdlp.pid, 0) != 0 && !std::filesystem::exists(dir); }, "the cancel");
        const double ms = Ms(Clock::now() - pressed).count();
        const auto answer = page.answer();
        if (!answer || answer->result_int() != 409) throw std::runtime_error("a cancelled job was not answered 409");
        return ms;
    }

    // Cancel pressed while the upload waits on a server that reads nothing:
    // until the page has its answer, which comes after the folder is removed.
    double cancel_upload_once(int run) {
        const std::string id = "upload-" + std::to_string(run);
        RawClient page(port_);
        page.send(job_request(id, fast_media_, stalled_.url()));
        // Holds the count seen in the previous round. With 0, then 400000, then 400000 bytes, the
        // second round stores the count and waits 200 ms, and the third finds it unchanged and
        // ends the wait. The zero at the start cannot pass as a stall, because a count of 0 is
        // turned away first. The 60 s limit covers the job's download as well.
        std::uint64_t sent = 0;
        wait_until(
            [&] {
                const auto progress = board_.find(id);
                if (!progress || progress->state != JobState::uploading || progress->done_bytes == 0) return false;
                // Stalled: nothing more moved for 200 ms.
                const bool still = progress->done_bytes == sent;
                sent = progress->done_bytes;
                if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return still;
            },
            "a stalled upload");
        const auto pressed = Clock::now();
        board_.cancel(board_.find(id)->serial, CancelReason::in_helper);
        const auto answer = page.answer();
        const double ms = Ms(Clock::now() - pressed).count();
        if (!answer || answer->result_int() != 409) throw std::runtime_error("a cancelled upload was not answered 409");
        return ms;
    }

    // The page of the running job closes: until the next job's yt-dlp runs.
    double page_gone_once(int run) {
        const std::string gone = "gone-" + std::to_string(run);
        const std::string next = "next-" + std::to_string(run);
        // Held by pointer so that the page can be closed at a chosen moment, while the rest of the
        // method goes on.
        auto leaving = std::make_unique<RawClient>(port_);
        leaving->send(job_request(gone));
        downloading(gone);
        RawClient waiting(port_);
        waiting.send(job_request(next));
        // The next job must be on the board before the clock starts, or its own request's way in
        // would be counted.
        wait_until([&] { return board_.find(next).has_value(); }, "the next job to arrive");
        const auto closed = Clock::now();
        leaving.reset();
        wait_until([&] { return find_process(next).has_value(); }, "the next job's yt-dlp");
        const double ms = Ms(Clock::now() - closed).count();
        // The clock has already stopped. This wait and the cancel only clear the job away before
        // the next round, so its answer is read but not checked.
        downloading(next);
        board_.cancel(board_.find(next)->serial, CancelReason::in_helper);
        waiting.answer();
        return ms;
    }

    // GET /api/jobs/{id} on a kept-alive connection, ten times a second,
    // while the job downloads.
    std::vector<double> poll_during_job(int polls) {
        RawClient page(port_);
        page.send(job_request("polled"));
        downloading("polled");
        RawClient poller(port_);
        std::vector<double> ms;
        const std::string ask = request_text("GET", "/api/jobs/polled", port_);
        for (int i = 0; i < polls; ++i) {
            const auto sent = Clock::now();
            poller.send(ask);
            const auto answer = poller.answer();
            ms.push_back(Ms(Clock::now() - sent).count());
            if (!answer || answer->result_int() != 200) throw std::runtime_error("the job route did not answer 200");
            // Counted from the moment of sending, so a slow answer shortens the pause instead of
            // lowering the rate. 300 polls take about 30 s, and the slow file has to last longer
            // than that for the figures to describe a running job.
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(100));
        }
        board_.cancel(board_.find("polled")->serial, CancelReason::in_helper);
        page.answer();
        return ms;
    }

private:
    // Members are built in this order, and several take earlier ones as arguments: job_ needs the
    // downloader and uploader, server_ the board. Moving one above what it uses would hand over an
    // object not yet built.
    std::string media_, fast_media_, upload_;
    StalledReceiver stalled_;
    ActivityLog activity_{local_now};
    LocalYtDlp ytdlp_{program_places("/nonexistent", std::getenv("PATH"), {})};
    YtDlpDownloader downloader_{ytdlp_.source};
    CurlUploader uploader_{"https://quenlow.example", std::chrono::seconds(60)};
    DownloadJob job_{activity_, downloader_, uploader_};
    JobBoard board_{activity_};
    // The callback reaches job_ through `this`, on behalf of the server, which is why the
    // destructor stops serving before any member goes.
    ApiServer server_{activity_, board_,
                      [this](const DownloadRequest& request, JobTicket& ticket, const std::filesystem::path& folder) {
                          return job_.download_and_upload(request, ticket, folder);
                      },
                      ApiIdentity{"bench", "0", {}, "bench"}};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace
}  // namespace kaldri

int run(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SLOW_MEDIA_URL FAST_MEDIA_URL UPLOAD_URL RUNS\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[4]);
    kaldri::Bench bench(argv[1], argv[2], argv[3]);
    std::vector<double> cancels, upload_cancels, page_gone;
    for (int run = 0; run < runs; ++run) {
        cancels.push_back(bench.cancel_once(run));
        upload_cancels.push_back(bench.cancel_upload_once(run));
        page_gone.push_back(bench.page_gone_once(run));
        // Progress goes to stderr, so stdout holds nothing but the table.
        std::fprintf(stderr, "cancel %.1f ms, during an upload %.1f ms, page gone to next yt-dlp %.1f ms\n",
                     cancels.back(), upload_cancels.back(), page_gone.back());
    }
    // Runs once, after the rounds, since its job id is fixed and its polls are samples enough by
    // themselves.
    const std::vector<double> polls = bench.poll_during_job(300);
    std::printf(
        "| Cancel pressed to yt-dlp's group gone and folder removed, median of %d (worst) | %.1f ms (%.1f ms) |\n",
        runs, kaldri::median(cancels), *std::max_element(cancels.begin(), cancels.end()));
    std::printf(
        "| Cancel pressed during a stalled upload to the page's 409, median of %d (worst) | %.1f ms (%.1f ms) |\n",
        runs, kaldri::median(upload_cancels), *std::max_element(upload_cancels.begin(), upload_cancels.end()));
    std::printf("| page closed to the next job's yt-dlp started, median of %d (worst) | %.1f ms (%.1f ms) |\n", runs,
                kaldri::median(page_gone), *std::max_element(page_gone.begin(), page_gone.end()));
    std::printf(
        "| GET /api/jobs/{id} during a job, 10 a second, 300 polls: p50 / p99 (worst) | %.2f ms / %.2f ms (%.2f ms) "
        "|\n",
        kaldri::percentile(polls, 0.5), kaldri::percentile(polls, 0.99), *std::max_element(polls.begin(), polls.end()));
    return 0;
}

int main(int argc, char** argv) {
    return kaldri::run_benchmark([&] { return run(argc, argv); });
}

// The real yt-dlp fetching from a media server on loopback, and the real
// upload to a receiver on loopback, through the whole job.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "constants.h"
#include "curl_uploader.h"
#include "download_job.h"
#include "job_board.h"
#include "local_http.h"
#include "local_ytdlp.h"
#include "ytdlp_downloader.h"

namespace kaldri {
namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each call starts
// the generator afresh, which makes the shorter result a prefix of the longer: the 3000 bytes of
// one track are the first 3000 of the other, and the length tells them apart.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// A loopback server with two tracks and a receiver, and a job wired to the
// real yt-dlp and the real uploader.
class JobEndToEnd : public testing::Test {
protected:
    const std::string m4a_ = random_bytes(5000);
    const std::string webm_ = random_bytes(3000);
    std::mutex mutex_;
    std::vector<Request> uploads_;
    // The handler uses the tracks, the mutex and the uploads, so these are declared above the
    // server: they are built before it can answer and destroyed after it is gone.
    LocalHttp server_{[this](const Request& request) {
        if (request.method() == http::verb::get && request.target() == "/track.m4a") {
            return text_response(http::status::ok, m4a_, "audio/mp4");
        }
        if (request.method() == http::verb::get && request.target() == "/track.webm") {
            return text_response(http::status::ok, webm_, "audio/webm");
        }
        if (request.method() == http::verb::post && request.target() == "/upload") {
            // Guards uploads_ between this handler and the test body, which takes the same lock to
            // read it.
            const std::lock_guard lock(mutex_);
            uploads_.push_back(request);
            return text_response(http::status::ok, "ok");
        }
        return text_response(http::status::not_found, "not here");
    }};
    std::vector<std::string> lines_;
    // The clock is a zeroed time, so the log does not depend on when the test runs. The first 11
    // characters of each line are cut off before it is kept; substr would throw on a shorter line.
    ActivityLog activity_{[] { return std::tm{}; },
                          [this](const std::string& line) { lines_.push_back(line.substr(11)); }};
    LocalYtDlp ytdlp_{program_places("/nonexistent", std::getenv("PATH"), {})};
    // From here each member is built from ones above it, so their order matters.
    YtDlpDownloader downloader_{ytdlp_.source};
    CurlUploader uploader_{site_origin(), std::chrono::seconds(60)};
    DownloadJob job_{activity_, downloader_, uploader_};

    // One job's run, as the helper runs it.
    JobDone run_job(DownloadJob& job, DownloadRequest request, JobTicket::Observer observe = {}) {
        // A new board for each run, so no job carries over from an earlier one. The board makes
        // the ticket, and the ticket's run calls the job with its folder. A JobFailure from the
        // job comes out of this method, which the missing-page test relies on.
        JobBoard board(activity_, {.on_change = std::move(observe)});
        return board.arrive(std::move(request))
            ->run([&](const DownloadRequest& r, JobTicket& t, const std::filesystem::path& folder) {
                return job.download_and_upload(r, t, folder);
            });
    }
};

TEST_F(JobEndToEnd, FetchesWithYtDlpAndUploadsTheBytes) {
    const struct {
        std::string path;
        std::string bytes;
        // Sizes are in units of 1024 bytes, rounded down: 5000 / 1024 is 4.88 and shows as 4 KB,
        // 3000 / 1024 is 2.93 and shows as 2 KB.
        std::string logged;
    } cases[] = {{"/track.m4a", m4a_, "Downloaded OK (4 KB, M4A) - Uploading to server..."},
                 {"/track.webm", webm_, "Downloaded OK (2 KB, WEBM) - Uploading to server..."}};
    for (const auto& c : cases) {
        // Both rows share the fixture's log, so it is emptied for the count of three lines below
        // to be this run's alone.
        lines_.clear();
        std::vector<JobProgress> steps;
        const JobDone done = run_job(
            job_,
            {server_.url(c.path), server_.url("/upload"), "tok-42", "e2e-job-" + c.path, std::nullopt, std::nullopt},
            [&steps](const JobProgress& step) { steps.push_back(step); });
        EXPECT_EQ(done.job_id, "e2e-job-" + c.path);
        ASSERT_EQ(lines_.size(), 3u) << c.path << ": " << (lines_.empty() ? "" : lines_.back());
        EXPECT_EQ(lines_[1], c.logged);
        // yt-dlp's own progress came through the template, whole.
        JobProgress downloaded;
        // Keeps the last downloading step, the one that must have reached the full size.
        for (const auto& step : steps) {
            if (step.state == JobState::downloading) downloaded = step;
        }
        EXPECT_EQ(downloaded.done_bytes, c.bytes.size()) << c.path;
        EXPECT_EQ(downloaded.total_bytes, c.bytes.size()) << c.path;
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().state, JobState::finished);
        EXPECT_GT(steps.back().done_bytes, c.bytes.size()) << "the upload's bytes, the form's framing with them";

        const std::lock_guard lock(mutex_);
        ASSERT_FALSE(uploads_.empty());
        // uploads_ is not emptied between rows, so the last entry is this row's.
        const auto parts = form_parts(uploads_.back());
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].name, "file");
        // The name and type are the same for both tracks, although one is M4A and the other WEBM;
        // the content must still be the fetched bytes, unconverted.
        EXPECT_EQ(parts[0].filename, "audio.mp3");
        EXPECT_EQ(parts[0].content_type, "audio/mpeg");
        EXPECT_EQ(parts[0].content, c.bytes) << c.path;
        EXPECT_EQ(uploads_.back()["X-Upload-Token"], "tok-42");
        EXPECT_EQ(uploads_.back()[http::field::origin], site_origin());
    }
}

TEST_F(JobEndToEnd, AMissingPageIsADownloadFailureWithYtDlpsOwnWords) {
    try {
        run_job(job_, {server_.url("/missing.m4a"), server_.url("/upload"), "t", "j", "mp3", "128k"});
        FAIL() << "a missing page was a success";
    } catch (const JobFailure& e) {
        EXPECT_EQ(e.reason(), FailureReason::not_a_video);  // HTTP Error 404
        EXPECT_EQ(e.detail().rfind("Download failed: ERROR:", 0), 0u) << e.detail();
        // At most 200 bytes of yt-dlp's words may follow the prefix, however long its line was.
        EXPECT_LE(e.detail().size(), std::string("Download failed: ").size() + 200);
    }
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back().rfind("ERROR: Download failed - ERROR:", 0), 0u) << lines_.back();
}

// npm's Deno package carries the real binary, in a package for each
// platform; none in a checkout whose test tools were never installed.
std::filesystem::path npm_deno() {
    // With an error code the iterator does not throw on a missing folder: it equals the end, the
    // loop is skipped and the empty path is returned, which the caller takes as a reason to skip.
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(NODE_MODULES "/@deno", none)) {
        if (std::filesystem::exists(entry.path() / "deno")) return entry.path() / "deno";
    }
    return {};
}

TEST_F(JobEndToEnd, TheRealYtDlpIsNamedTheRealDenoOnlyWhenItKnowsTheOption) {
    const auto deno = npm_deno();
    if (deno.empty())
        GTEST_SKIP() << "no Deno from npm here: scripts/install-deps --tests (npm ci --prefix tests/browser) brings it";
    // Deno on yt-dlp's PATH, after the helper's own PATH.
    auto places = program_places("/nonexistent", std::getenv("PATH"), {deno.parent_path()});
    LocalYtDlp with_deno(places);
    JobTicket probe("probe");
    const YtDlpChoice choice = with_deno.source.choose(probe);
    EXPECT_EQ(with_deno.tools.deno_on_path(choice), std::filesystem::absolute(deno)) << "its real version is read";
    // Both outcomes are checked, so the test holds with whichever yt-dlp is installed: one dated
    // from that day on must be given the Deno found above, an older one must be given none.
    if (choice.version.date >= YTDLP_JS_RUNTIMES_SINCE) {
        EXPECT_EQ(choice.deno, std::filesystem::absolute(deno));
    } else {
        EXPECT_EQ(choice.deno, std::nullopt) << "yt-dlp " << choice.version_text << " does not know --js-runtimes";
    }

    // Whichever it is, the real yt-dlp takes the arguments it is given.
    YtDlpDownloader downloader(with_deno.source);
    // The fixture's own job uses a yt-dlp source set up without this Deno folder, so a second
    // downloader and job are made; the log, uploader and server are shared.
    DownloadJob job(activity_, downloader, uploader_);
    const JobDone done = run_job(
        job, {server_.url("/track.m4a"), server_.url("/upload"), "tok", "deno-job", std::nullopt, std::nullopt});
    EXPECT_EQ(done.job_id, "deno-job");
}

}  // namespace
}  // namespace kaldri

// The helper's service whole: the routes, the real job with a stand-in yt-dlp
// and a real upload, stopped from the window or by a page that leaves.
#include <signal.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "api_routes.h"
#include "api_server.h"
#include "constants.h"
#include "curl_uploader.h"
#include "download_job.h"
#include "eventually.h"
#include "fake_ytdlp.h"
#include "job_limits.h"
#include "local_http.h"
#include "local_ytdlp.h"
#include "private_temp_dir.h"
#include "raw_http.h"
#include "stalled_receiver.h"
#include "ytdlp_downloader.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class JobCancelTest : public testing::Test {
protected:
    JobCancelTest() {
        install_fake_ytdlp(bin_.path());
        ::setenv("FAKE_YTDLP_RECORD", record_.path().c_str(), 1);
    }

    void SetUp() override {
        // Port 0 lets the system pick a free port. It is bound here, before the thread starts, so
        // port_ is known by the time a test connects.
        port_ = server_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.serve(); });
    }

    void TearDown() override {
        // A test that failed midway leaves its jobs running: they end now, not
        // when their stand-ins give up.
        std::set<std::uint64_t> serials;
        {
            // The set is copied and the lock released before cancelling. The board's callbacks
            // lock mutex_ themselves, and a std::mutex cannot be locked twice by one thread, so
            // holding it across cancel() could deadlock.
            const std::lock_guard lock(mutex_);
            serials = serials_;
        }
        for (const std::uint64_t serial : serials) board_.cancel(serial, CancelReason::in_helper);
        // The stop has to come before the join: the thread ends only when serve() returns.
        server_.stop();
        thread_.join();
        ::unsetenv("FAKE_YTDLP_RECORD");
    }

    // Returns the whole request as text for a RawClient, which can send it and then leave without
    // reading an answer. The Origin is the first allowed one, which a cancelled job's answer is
    // later expected to name in its access-control header.
    std::string job_request(const std::string& job_id, const std::string& media, const std::string& upload) const {
        const Json body = {{"youtubeUrl", "https://media.example/" + media},
                           {"uploadUrl", upload},
                           {"uploadToken", "t"},
                           {"jobId", job_id}};
        return request_text("POST", "/api/download-and-upload", port_,
                            {{"Origin", allowed_origins()[0]}, {"Content-Type", "application/json"}}, body.dump());
    }

    std::string recorded(const std::string& name) const {
        std::ifstream in(record_.path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Needed between jobs that share one fixture: a grandchild.pid left by the job before would
    // satisfy the next wait at once, before the new job had started anything.
    void forget_records() {
        for (const auto& entry : fs::directory_iterator(record_.path())) fs::remove(entry.path());
    }

    // Returns a copy, so callers can loop over it while the log goes on adding lines.
    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // The activity lines that say a job ended early.
    std::vector<std::string> stop_lines() {
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            // The refusal "Cancel came too late" does not contain "Cancelled", so a job that
            // outran its cancel is not counted here.
            if (line.find("Cancelled") != std::string::npos || line.find("Page went away") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    // The ids of the jobs the window would list as waiting now.
    std::vector<std::string> waiting_ids() {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> ids;
        for (const auto& job : waiting_) ids.push_back(job.job_id);
        return ids;
    }
    // Gives the full entries, with serial and video address, where waiting_ids() gives only the
    // ids in the same order.
    std::vector<WaitingJob> waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

    // False also when the board no longer knows the job, so a false result alone does not tell a
    // finished job from one in another state.
    bool in_state(const std::string& job_id, JobState state) const {
        const auto progress = board_.find(job_id);
        return progress && progress->state == state;
    }

    // First, so that they outlive the server: a job its handler thread still
    // runs when a test fails midway logs into them.
    std::mutex mutex_;
    std::vector<std::string> lines_;   // guarded by mutex_
    std::vector<WaitingJob> waiting_;  // guarded by mutex_
    std::set<std::uint64_t> serials_;  // every job the board told of; guarded by mutex_
    PrivateTempDir bin_;
    PrivateTempDir record_;
    StalledReceiver stalled_;
    LocalHttp accepting_{[](const Request&) {
        Response response{http::status::ok, 11};
        response.body() = "fine";
        return response;
    }};
    // The clock is fixed at a zeroed time, so no line depends on when the test runs. The first 11
    // characters of each line are cut off before it is stored, which lets tests compare with text
    // such as "Job late... | ..." from its first character.
    ActivityLog activity_{[] { return std::tm{}; },
                          [this](const std::string& line) {
                              const std::lock_guard lock(mutex_);
                              lines_.push_back(line.substr(11));
                          }};
    LocalYtDlp ytdlp_{{.search_dirs = {bin_.path()}, .path_dirs = {"/usr/bin", "/bin"}}};
    // The stand-in writes what it saw into the records' folder as well.
    YtDlpDownloader downloader_{ytdlp_.source, {.writable = {record_.path()}}};
    // Uploads are allowed 30 s here, far longer than a stop should take, so a stalled upload that
    // ends soon after a cancel ended because of it.
    CurlUploader uploader_{site_origin(), 30s};
    DownloadJob job_{activity_, downloader_, uploader_};
    // Set before a job starts; called on the job's thread.
    std::function<void(const JobProgress&)> on_step_;
    // Declared after the log, the containers and on_step_ that its callbacks use, and before the
    // server that refers to it. Members are destroyed in reverse order, so the server goes first
    // and the callbacks' targets go last.
    JobBoard board_{activity_,
                    {.on_change =
                         [this](const JobProgress& progress) {
                             {
                                 // The lock ends with this inner block, before on_step_ runs. A
                                 // test's on_step_ may call board_.cancel(), whose callbacks can
                                 // come back here and need mutex_ again.
                                 const std::lock_guard lock(mutex_);
                                 serials_.insert(progress.serial);
                             }
                             if (on_step_) on_step_(progress);
                         },
                     .on_waiting =
                         [this](std::vector<WaitingJob> waiting) {
                             const std::lock_guard lock(mutex_);
                             // Serials are taken from the waiting list as well, so that TearDown
                             // can cancel a job that has not started and so may have reported no
                             // progress.
                             for (const auto& job : waiting) serials_.insert(job.serial);
                             waiting_ = std::move(waiting);
                         }}};
    // The service is given the real job as a function: the server supplies the request, the job's
    // ticket and a folder, and job_ does the download and the upload.
    ApiServer server_{activity_, board_,
                      [this](const DownloadRequest& request, JobTicket& ticket, const fs::path& folder) {
                          return job_.download_and_upload(request, ticket, folder);
                      },
                      ApiIdentity{SERVICE, VERSION, allowed_origins(), APP_TITLE}};
    int port_ = 0;
    std::thread thread_;
};

// How a case ends the job: window cancels by serial through the board, as the helper's own button
// would; close and reset drop the page's connection through close_now(), with true for the reset.
enum class Stop { window, close, reset };

// Runs each pairing of a place to be stopped (downloading, uploading, waiting) with a way to stop,
// all against one server. A case that left something behind would thus disturb the ones after it.
TEST_F(JobCancelTest, ACancelOrALeavingPageStopsTheJobWhereverItIs) {
    const struct {
        std::string name;
        std::string media;  // what the stand-in does
        bool upload_stalls;
        JobState at;
        Stop stop;
        // The text expected after the job's prefix: the third case has the id "c3-job" and expects
        // "Job c3-job... | Page went away - job cancelled".
        std::string line;
    } cases[] = {
        {"download, Cancel", "progress", false, JobState::downloading, Stop::window, "Cancelled in the helper"},
        {"download, closed", "progress", false, JobState::downloading, Stop::close, "Page went away - job cancelled"},
        {"download, reset", "progress", false, JobState::downloading, Stop::reset, "Page went away - job cancelled"},
        {"upload, Cancel", "big", true, JobState::uploading, Stop::window, "Cancelled in the helper"},
        {"upload, closed", "big", true, JobState::uploading, Stop::close, "Page went away - job cancelled"},
        {"upload, reset", "big", true, JobState::uploading, Stop::reset, "Page went away - job cancelled"},
        {"waiting, Cancel", "ok", false, JobState::queued, Stop::window, "Cancelled in the helper"},
        {"waiting, closed", "ok", false, JobState::queued, Stop::close, "Page went away - dropped before it started"},
        {"waiting, reset", "ok", false, JobState::queued, Stop::reset, "Page went away - dropped before it started"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_records();
        // Log lines pile up over the cases, so each case remembers where its own begin.
        const std::size_t lines_before = lines().size();
        const std::string id = "c" + std::to_string(++n) + "-job";
        // The stalled receiver holds an upload in the uploading state long enough to be stopped
        // there; the other cases get a server that answers at once.
        const std::string upload = c.upload_stalls ? stalled_.url() : accepting_.url("/upload");

        // A waiting job waits behind one that runs until it is cancelled.
        std::optional<RawClient> ahead;
        if (c.at == JobState::queued) {
            ahead.emplace(port_);
            ahead->send(job_request("ahead", "progress", upload));
            // The job ahead must be running before the page posts its own. Otherwise the page's
            // job might be taken first and never be seen waiting.
            ASSERT_TRUE(eventually([&] { return !recorded("grandchild.pid").empty(); }));
        }
        RawClient page(port_);
        page.send(job_request(id, c.media, upload));
        ASSERT_TRUE(eventually([&] {
            if (c.at == JobState::downloading) {
                // The stand-in's progress lines come before its grandchild;
                // the helper reads them on its own time.
                if (recorded("grandchild.pid").empty()) return false;
                const auto progress = board_.find(id);
                return progress && progress->state == c.at && progress->done_bytes == 2000u;
            }
            return in_state(id, c.at);
        }));
        // Read before the stop, while the job still runs. In the waiting cases the page's job has
        // started nothing, so these records belong to the job ahead.
        const std::string dir = recorded("dir.txt");
        const std::string grandchild = recorded("grandchild.pid");

        const auto progress = board_.find(id);
        ASSERT_TRUE(progress);
        if (c.at == JobState::downloading) {
            EXPECT_EQ(progress->done_bytes, 2000u);
            EXPECT_EQ(progress->total_bytes, 4096u);
        }
        switch (c.stop) {
            case Stop::window:
                // A cancel that takes effect returns the state it found the job in. The second
                // press finds nothing left to cancel and returns nullopt, even if the job is still
                // winding down.
                EXPECT_EQ(board_.cancel(progress->serial, CancelReason::in_helper), c.at);
                EXPECT_EQ(board_.cancel(progress->serial, CancelReason::in_helper), std::nullopt) << "pressed twice";
                break;
            case Stop::close: page.close_now(); break;
            case Stop::reset: page.close_now(true); break;
        }
        EXPECT_TRUE(eventually([&] { return !board_.find(id); })) << "the job is still on the board";
        if (!grandchild.empty() && c.at != JobState::queued) {
            // Signal 0 sends nothing and only asks whether the process exists. The grandchild is
            // checked because it would survive if only the direct child were killed.
            EXPECT_TRUE(eventually([&] { return ::kill(std::stoi(grandchild), 0) != 0; })) << "its group lives on";
        }
        // Left out for a waiting job, because dir then names the folder of the job ahead, which is
        // still in use. That folder is checked further down, once that job has been cancelled.
        if (c.at != JobState::queued) {
            EXPECT_TRUE(eventually([&] { return !fs::exists(dir); })) << "its folder stays: " << dir;
        }
        if (ahead) {
            // The job ahead ends; the dropped one never starts.
            board_.cancel(board_.find("ahead")->serial, CancelReason::in_helper);
            const auto answer = ahead->answer();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result_int(), 409);
            EXPECT_TRUE(eventually([&] { return !fs::exists(dir); }));
        }
        // A waiting job's answer comes in its turn, after the one ahead.
        if (c.stop == Stop::window) {
            // Only a window cancel leaves a page connected to read the answer; in the other cases
            // it has closed its end.
            const auto answer = page.answer();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result_int(), 409);
            EXPECT_EQ(answer->body(), R"({"detail":"Cancelled in the helper","reason":"cancelled"})");
            EXPECT_EQ((*answer)[http::field::access_control_allow_origin], allowed_origins()[0]);
        }
        // The next request is served at once.
        const auto health = fetch(port_, "GET", "/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->result_int(), 200);

        const std::vector<std::string> all = lines();
        std::vector<std::string> mine;
        // Keeps this case's lines for the page's own job; those of the job ahead start with "Job
        // ahead" and fall out.
        for (std::size_t i = lines_before; i < all.size(); ++i) {
            if (all[i].starts_with("Job " + id + "...")) mine.push_back(all[i]);
        }
        const std::string stopped = "Job " + id + "... | " + c.line;
        if (c.at == JobState::queued) {
            EXPECT_EQ(mine, std::vector<std::string>{stopped}) << "a dropped job logs its drop and nothing else";
        } else {
            // A job that ran logs one line before its stop line, so the stop must be the second
            // and last. A stop logged twice would make three.
            ASSERT_EQ(mine.size(), 2u);
            EXPECT_EQ(mine[1], stopped);
        }
        // A stop is an ordinary end, so neither the killed download nor the broken upload may show
        // up as an error, for the job ahead either.
        for (std::size_t i = lines_before; i < all.size(); ++i) {
            EXPECT_FALSE(all[i].starts_with("ERROR")) << all[i];
        }
    }
}

// The window lists the jobs behind the running one as they arrive, start
// and leave; its Cancel of one drops that one at once.
TEST_F(JobCancelTest, TheWaitingJobsAreToldAsTheyArriveStartAndLeave) {
    const std::string upload = accepting_.url("/upload");
    RawClient ahead(port_);
    ahead.send(job_request("ahead", "progress", upload));
    ASSERT_TRUE(eventually([&] { return !recorded("grandchild.pid").empty(); }));
    EXPECT_TRUE(waiting_ids().empty()) << "the running job is not waiting";
    RawClient first(port_);
    first.send(job_request("first", "ok", upload));
    // Waits for the first job to be listed before sending the second. The two come over separate
    // connections, so without this their order would be open.
    ASSERT_TRUE(eventually([&] { return waiting_ids() == std::vector<std::string>{"first"}; }));
    RawClient second(port_);
    second.send(job_request("second", "ok", upload));
    ASSERT_TRUE(eventually([&] { return waiting_ids() == std::vector<std::string>{"first", "second"}; }));
    EXPECT_EQ(waiting().front().video_url, "https://media.example/ok");

    // The front entry is "first", and the list is checked right after without polling, so the
    // board must have reported the change by the time cancel() returns.
    EXPECT_EQ(board_.cancel(waiting().front().serial, CancelReason::in_helper), JobState::queued);
    EXPECT_EQ(waiting_ids(), std::vector<std::string>{"second"}) << "dropped at once, before the job ahead ends";

    board_.cancel(board_.find("ahead")->serial, CancelReason::in_helper);
    const auto dropped = first.answer();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->result_int(), 409);
    EXPECT_EQ(dropped->body(), R"({"detail":"Cancelled in the helper","reason":"cancelled"})");
    // With "first" dropped and the job ahead cancelled, the second job gets its turn and runs to a
    // normal 200.
    const auto ran = second.answer();
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->result_int(), 200);
    EXPECT_TRUE(waiting_ids().empty());
}

// Waiting jobs are bounded well below the connections: one more is refused
// at once, and so is a body that does not fit, while the job ahead runs; and
// a burst of them dropped as their pages leave is two lines, not 64.
TEST_F(JobCancelTest, SixtyFourJobsWaitAtMostOneMoreIsRefusedAtOnceAndABurstOfLeavingPagesIsTwoLines) {
    const std::string upload = accepting_.url("/upload");
    RawClient ahead(port_);
    ahead.send(job_request("ahead", "progress", upload));
    ASSERT_TRUE(eventually([&] { return !recorded("grandchild.pid").empty(); }));
    std::vector<std::unique_ptr<RawClient>> waiting_clients;
    // The running job does not count towards the limit: with a limit of 64, 65 jobs are held here,
    // one running and 64 waiting.
    for (std::size_t i = 0; i < JobLimits{}.max_waiting_jobs; ++i) {
        waiting_clients.push_back(std::make_unique<RawClient>(port_));
        waiting_clients.back()->send(job_request("w" + std::to_string(i), "ok", upload));
    }
    ASSERT_TRUE(eventually([&] { return waiting_ids().size() == JobLimits{}.max_waiting_jobs; }));

    RawClient one_more(port_);
    one_more.send(job_request("one-more", "ok", upload));
    // The job ahead runs until it is cancelled, so an answer within two seconds cannot have waited
    // for it to end.
    const auto refused = one_more.answer(2s);
    ASSERT_TRUE(refused) << "the refusal waited for the job ahead";
    EXPECT_EQ(refused->result_int(), 503);
    EXPECT_EQ(Json::parse(refused->body()),
              Json::parse(R"({"detail":"Too many jobs waiting: at most 64 wait at once","reason":"too_many_jobs"})"));
    EXPECT_EQ(waiting_ids().size(), JobLimits{}.max_waiting_jobs);
    EXPECT_FALSE(board_.find("one-more"));

    RawClient unfit(port_);
    // Valid JSON, but an array where an object is needed. The queue is full at this point, so a
    // 422 instead of a 503 shows that the body is judged before a place in the queue is sought.
    unfit.send(request_text("POST", "/api/download-and-upload", port_,
                            {{"Origin", allowed_origins()[0]}, {"Content-Type", "application/json"}}, "[]"));
    const auto unfit_answer = unfit.answer(2s);
    ASSERT_TRUE(unfit_answer) << "a body that does not fit waited for the job ahead";
    EXPECT_EQ(unfit_answer->result_int(), 422);

    // Their pages leave at once: one line for the first, and one with the
    // count of the rest when the job ahead ends.
    waiting_clients.clear();
    EXPECT_TRUE(eventually([&] { return waiting_ids().empty(); }));
    board_.cancel(board_.find("ahead")->serial, CancelReason::in_helper);
    // Reading this answer makes sure the job ahead has ended before the log is examined, since the
    // line with the count is written only then.
    EXPECT_TRUE(ahead.answer());
    std::vector<std::string> dropped_lines;
    for (const auto& line : lines()) {
        if (line.find("dropped before it started") != std::string::npos) dropped_lines.push_back(line);
    }
    // The 64 dropped jobs give one line of their own for the first and one for the other 63. Which
    // page is noticed first is not fixed, so the first line is matched only up to "Job w".
    ASSERT_EQ(dropped_lines.size(), 2u) << testing::PrintToString(dropped_lines);
    EXPECT_TRUE(dropped_lines[0].starts_with("Job w")) << dropped_lines[0];
    EXPECT_EQ(dropped_lines[1], "63 more waiting jobs | Page went away - dropped before it started");
}

// Covers the moment when every byte has been sent but the receiver has not answered. The server
// may already be acting on the file, so the cancel is refused and its reply decides the result.
TEST_F(JobCancelTest, ACancelAfterTheFileWasSentIsTooLateAndTheServersAnswerStands) {
    // A receiver that has the whole file and holds its answer until told.
    std::mutex holding;
    std::condition_variable told;
    bool answer_now = false;
    // Declared after the mutex, the condition and the flag its handler uses, so it is destroyed
    // before them. The handler blocks only its own connection's thread.
    LocalHttp receiver([&](const Request&) {
        std::unique_lock lock(holding);
        told.wait(lock, [&] { return answer_now; });
        Response response{http::status::ok, 11};
        response.body() = "processing";
        return response;
    });
    RawClient page(port_);
    page.send(job_request("late", "big", receiver.url("/upload")));
    ASSERT_TRUE(eventually(
        [&] {
            // total_bytes is optional and has to be tested before it is read. The point waited for
            // is the uploading state with as many bytes done as there are in total.
            const auto progress = board_.find("late");
            return progress && progress->state == JobState::uploading && progress->total_bytes &&
                   progress->done_bytes == *progress->total_bytes;
        },
        20s));

    // Here nullopt means the cancel was refused; the log line checked next tells the user why.
    EXPECT_EQ(board_.cancel(board_.find("late")->serial, CancelReason::in_helper), std::nullopt);
    EXPECT_EQ(lines().back(), "Job late... | Cancel came too late: the file was sent, the server's answer stands");
    {
        // The flag changes under the lock the handler waits with, so the wake-up cannot slip
        // between its check and its sleep.
        const std::lock_guard lock(holding);
        answer_now = true;
    }
    told.notify_all();
    const auto answer = page.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200) << answer->body();
    EXPECT_EQ(lines().back(), "Upload OK - Server processing job late...");
    EXPECT_TRUE(stop_lines().empty());
}

TEST_F(JobCancelTest, ACancelBeforeTheChildStartsStopsItAndOnlyIt) {
    // Pressed just as the job begins, before its downloader exists.
    on_step_ = [this](const JobProgress& progress) {
        // Runs on the job's own thread, inside the board's progress callback, so the cancel lands
        // before the job can go on. The id test leaves the second job of this test alone.
        if (progress.job_id == "first" && progress.state == JobState::downloading && progress.done_bytes == 0) {
            board_.cancel(progress.serial, CancelReason::in_helper);
        }
    };
    const auto first = fetch(port_, "POST", "/api/download-and-upload", {{"Content-Type", "application/json"}},
                             R"({"youtubeUrl":"https://media.example/progress","uploadUrl":")" +
                                 accepting_.url("/upload") + R"(","uploadToken":"t","jobId":"first"})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->result_int(), 409);
    EXPECT_TRUE(recorded("grandchild.pid").empty());
    EXPECT_EQ(stop_lines(), std::vector<std::string>{"Job first... | Cancelled in the helper"});

    // Sent as soon as the first is answered: a cancel that lingered in the downloader or the board
    // would hit this job instead of giving a 200.
    const auto next = fetch(port_, "POST", "/api/download-and-upload", {{"Content-Type", "application/json"}},
                            R"({"youtubeUrl":"https://media.example/ok","uploadUrl":")" + accepting_.url("/upload") +
                                R"(","uploadToken":"t","jobId":"next"})");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->result_int(), 200) << next->body();
}

// A cancel names a job by its serial, so one that arrives late must find nothing instead of
// whatever job runs now. Ten rounds give the presses many chances to fall on the change from one
// job to the next.
TEST_F(JobCancelTest, CancelsRacingTheEndOfAJobNeverReachTheNext) {
    std::mutex serials_lock;
    std::map<std::string, std::uint64_t> serials;
    on_step_ = [&](const JobProgress& progress) {
        const std::lock_guard lock(serials_lock);
        // emplace keeps the first entry for an id, so the many later progress calls for the same
        // job change nothing.
        serials.emplace(progress.job_id, progress.serial);
    };
    const auto post = [this](const std::string& id) {
        return fetch(port_, "POST", "/api/download-and-upload", {{"Content-Type", "application/json"}},
                     R"({"youtubeUrl":"https://media.example/ok","uploadUrl":")" + accepting_.url("/upload") +
                         R"(","uploadToken":"t","jobId":")" + id + R"("})");
    };
    for (int round = 0; round < 10; ++round) {
        const std::string early = "early-" + std::to_string(round);
        const std::string late = "late-" + std::to_string(round);
        // post() blocks until the job is answered, so the early job runs on another thread while
        // this one waits to learn its serial.
        auto early_answer = std::async(std::launch::async, post, early);
        ASSERT_TRUE(eventually([&] {
            const std::lock_guard lock(serials_lock);
            return serials.count(early) > 0;
        }));
        std::uint64_t serial = 0;
        {
            const std::lock_guard lock(serials_lock);
            serial = serials[early];
        }
        // Pressed again and again from the moment the early job runs, past
        // its end and through the whole of the next.
        std::atomic<bool> pressing = true;
        // Presses with the early job's serial throughout, also while the late job runs.
        std::thread presser([&] {
            while (pressing) board_.cancel(serial, CancelReason::in_helper);
        });
        const auto early_result = early_answer.get();
        const auto late_result = post(late);
        // The presser is stopped and joined before any ASSERT that could return from the test,
        // because destroying a thread that is still joinable ends the whole program.
        pressing = false;
        presser.join();
        ASSERT_TRUE(early_result);
        // Either end is right for the early job: 409 if a press came in time, 200 if the job
        // finished or had sent its file first. The late job has only one right answer.
        EXPECT_TRUE(early_result->result_int() == 200 || early_result->result_int() == 409) << early_result->body();
        ASSERT_TRUE(late_result);
        EXPECT_EQ(late_result->result_int(), 200) << "the next job was hit: " << late_result->body();
    }
    for (const auto& line : stop_lines()) EXPECT_TRUE(line.starts_with("Job early-")) << line;
}

}  // namespace
}  // namespace kaldri

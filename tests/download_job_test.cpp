/*
 * Drives download jobs with a fake downloader and a fake uploader, and checks the outcome, the
 * activity lines and what is left on disk. In a full run a request arrives at a JobBoard, whose
 * run hands DownloadJob a ticket and a private folder; the fakes write files there, record what
 * they were given and throw on demand. A failure comes back as a JobFailure with a reason and a
 * detail. The folder tests work on real directories and check that abandoned job folders are swept
 * without following links or entering mounts.
 */
#include "download_job.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "job_board.h"
#include "private_loopback.h"
#include "stale_job_folders.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One character in two bytes of UTF-8, so a limit counted in bytes, or a cut through the middle of
// a character, would show in the expected texts.
const std::string E_ACUTE = "\xC3\xA9";

// Writes the files it is told to into the job's directory and reports what it
// is told to; remembers the directory so the test can look after the job.
class FakeDownloader : public Downloader {
public:
    std::vector<std::pair<std::string, std::size_t>> files;  // name, size in bytes
    Lines reports;
    std::function<void()> fail;
    std::function<void(const fs::path&)> also;
    fs::path seen_dir;
    fs::perms seen_perms{};
    std::string seen_template;

    // The order matters to the cases: files are on disk and reports are logged before `fail`
    // throws, so a failing download can still leave both behind. The permissions are read here
    // because the folder is gone by the time the test looks.
    void download(const std::string&, const fs::path& output_template, YtDlpLogger& logger, JobTicket&) override {
        seen_template = output_template.string();
        seen_dir = output_template.parent_path();
        seen_perms = fs::status(seen_dir).permissions();
        for (const auto& [name, size] : files) std::ofstream(seen_dir / name) << std::string(size, 'a');
        for (const auto& report : reports) logger.error(report);
        if (also) also(seen_dir);
        if (fail) fail();
    }
};

class FakeUploader : public Uploader {
public:
    UploadAnswer answer{200, "fine"};
    std::optional<std::string> error;
    std::optional<std::string> uploaded_name;
    std::string seen_token;
    // While it sends, as libcurl would call back: a step of the test's.
    std::function<void(FakeUploader&, JobTicket&)> sending;
    // The window's Cancel, for `sending` to press.
    std::function<void()> press_cancel;

    // The name is recorded after the steps that can throw, so it stays empty when `error` is set
    // or `sending` throws; a name therefore means the upload got as far as its answer.
    UploadAnswer upload(const std::string&, const std::string& token, const fs::path& file, JobTicket& job) override {
        if (error) throw UploadError(*error);
        if (sending) sending(*this, job);
        uploaded_name = file.filename().string();
        seen_token = token;
        return answer;
    }
};

struct JobCase {
    std::string name;
    std::function<void(FakeDownloader&, FakeUploader&, DownloadRequest&)> setup;
    std::optional<FailureReason> failure;  // none: done
    std::string detail;                    // of the failure
    Lines lines;                           // every activity line, without the time prefix
    std::optional<std::string> uploaded;
};

DownloadRequest request() {
    return {"https://v.example/watch?v=1", "https://u.example/up", "secret", "job-12345678", "mp3", "128k"};
}

// The log shows the first eight characters of the id, so job-12345678 becomes job-1234..., while
// the 27-character address fits whole.
const std::string FIRST = "Job job-1234... | Downloading: https://v.example/watch?v=1";
const std::string DONE = "Upload OK - Server processing job job-1234...";

std::vector<JobCase> job_cases() {
    const std::string long_error = repeat(E_ACUTE, 250);
    // A rejection's detail keeps 150 of these 300 characters, and its log line holds just the
    // status.
    const std::string long_body = repeat(E_ACUTE, 300);
    return {
        {"m4a of 2,048 bytes",
         [](auto& d, auto&, auto&) {
             // KB are whole units of 1,024 bytes, rounded down: 2,048 gives 2, and 1,023 in the
             // next case gives 0.
             d.files = {{"audio.m4a", 2048}};
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (2 KB, M4A) - Uploading to server...", DONE},
         "audio.m4a"},
        {"1,023 bytes is 0 KB",
         [](auto& d, auto&, auto&) {
             d.files = {{"audio.m4a", 1023}};
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", DONE},
         "audio.m4a"},
        {"an empty file is uploaded",
         [](auto& d, auto&, auto&) {
             // Size doesn't decide success: a file of no bytes still counts as audio and goes to
             // the uploader.
             d.files = {{"audio.opus", 0}};
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (0 KB, OPUS) - Uploading to server...", DONE},
         "audio.opus"},
        {"mp3 comes before webm",
         [](auto& d, auto&, auto&) {
             // Both files are the same size and the webm is written first, so the choice has to
             // come from the extension.
             d.files = {{"audio.webm", 10}, {"audio.mp3", 10}};
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (0 KB, MP3) - Uploading to server...", DONE},
         "audio.mp3"},
        {"webm is logged as WEBM",
         [](auto& d, auto&, auto&) {
             d.files = {{"audio.webm", 4096}};
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (4 KB, WEBM) - Uploading to server...", DONE},
         "audio.webm"},
        {"any name with a listed extension",
         [](auto& d, auto&, auto&) {
             // The search goes by extension and not by the name asked for in the template, so
             // x.wav is found.
             d.files = {{"x.wav", 10}};
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (0 KB, WAV) - Uploading to server...", DONE},
         "x.wav"},
        {"reports with a file still succeed",
         [](auto& d, auto&, auto&) {
             d.files = {{"audio.m4a", 2048}};
             d.reports = {"ERROR: first", "ERROR: second"};
         },
         std::nullopt,
         "",
         {FIRST, "[WARN] ERROR: first", "[WARN] ERROR: second", "Downloaded OK (2 KB, M4A) - Uploading to server...",
          DONE},
         "audio.m4a"},
        {"three-character id and a long address",
         [](auto& d, auto&, auto& r) {
             d.files = {{"audio.m4a", 1}};
             r.jobId = "abc";
             // The address is 18 + 62 = 80 characters and the log keeps 55, that is the first 18
             // and 37 of the x's. An id shorter than eight still gets its dots.
             r.youtubeUrl = "https://v.example/" + std::string(62, 'x');
         },
         std::nullopt,
         "",
         {"Job abc... | Downloading: https://v.example/" + std::string(37, 'x'),
          "Downloaded OK (0 KB, M4A) - Uploading to server...", "Upload OK - Server processing job abc..."},
         "audio.m4a"},
        {"reports without a file",
         [](auto& d, auto&, auto&) {
             // With no file, the reports joined by "; " become the failure's detail. The log line
             // puts its own ERROR: before them, which is why the word appears twice in a row.
             d.reports = {"ERROR: one", "ERROR: two"};
         },
         FailureReason::no_audio,
         "ERROR: one; ERROR: two",
         {FIRST, "[WARN] ERROR: one", "[WARN] ERROR: two", "ERROR: ERROR: one; ERROR: two"},
         std::nullopt},
        {"silent run without a file",
         [](auto&, auto&, auto&) {},
         FailureReason::no_audio,
         "No audio file produced",
         {FIRST, "ERROR: No audio file produced"},
         std::nullopt},
        {"only an unlisted extension",
         [](auto& d, auto&, auto&) {
             d.files = {{"audio.mp4", 100}};
         },
         FailureReason::no_audio,
         "No audio file produced",
         {FIRST, "ERROR: No audio file produced"},
         std::nullopt},
        {"reports of 300 non-ASCII characters stay whole",
         [](auto& d, auto&, auto&) { d.reports = {repeat(E_ACUTE, 300)}; },
         FailureReason::no_audio,
         repeat(E_ACUTE, 300),
         {FIRST, "[WARN] " + repeat(E_ACUTE, 100), "ERROR: " + repeat(E_ACUTE, 80)},
         std::nullopt},
        {"the downloader's own error",
         [long_error](auto& d, auto&, auto&) {
             d.reports = {"ERROR: bad"};
             d.fail = [long_error] { throw DownloadError(long_error); };
         },
         FailureReason::download_failed,
         "Download failed: " + repeat(E_ACUTE, 200),
         {FIRST, "[WARN] ERROR: bad", "ERROR: Download failed - " + repeat(E_ACUTE, 80)},
         std::nullopt},
        {"any other downloader error",
         [](auto& d, auto&, auto&) { d.fail = [] { throw std::runtime_error("yt-dlp exited with status 2"); }; },
         FailureReason::download_failed,
         "Download error: yt-dlp exited with status 2",
         {FIRST, "ERROR: Unexpected download error - yt-dlp exited with status 2"},
         std::nullopt},
        {"the upload fails",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             // The fake throws before it notes a name, so none is expected though the file was
             // found.
             u.error = "Couldn't connect to server";
         },
         FailureReason::upload_failed,
         "Upload error: Couldn't connect to server",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...",
          "ERROR: Upload error - Couldn't connect to server"},
         std::nullopt},
        {"201 is a rejection",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             // Success is status 200 and not the whole 2xx range: an answer of 201, or 204 in the
             // next case, fails the job though the file did reach the uploader.
             u.answer = {201, "created"};
         },
         FailureReason::upload_rejected,
         "Server error 201: created",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "ERROR: Server rejected upload (201)"},
         "audio.m4a"},
        {"204 is a rejection",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.answer = {204, ""};
         },
         FailureReason::upload_rejected,
         "Server error 204: ",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "ERROR: Server rejected upload (204)"},
         "audio.m4a"},
        {"a rejection's body is cut to 150 characters",
         [long_body](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.answer = {500, long_body};
         },
         FailureReason::upload_rejected,
         "Server error 500: " + repeat(E_ACUTE, 150),
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "ERROR: Server rejected upload (500)"},
         "audio.m4a"},
        // The window's Cancel against the end of the upload, in each order.
        {"a Cancel after the file was sent is too late",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.sending = [](FakeUploader& self, JobTicket& job) {
                 // mark_sent() comes before the Cancel and returns true. From then on the Cancel
                 // is too late: it adds a line to the log, and the job goes on to report the
                 // server's 200.
                 EXPECT_TRUE(job.mark_sent());
                 self.press_cancel();
             };
         },
         std::nullopt,
         "",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...",
          "Job job-1234... | Cancel came too late: the file was sent, the server's answer stands", DONE},
         "audio.m4a"},
        {"a Cancel before the last byte stops the upload",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.sending = [](FakeUploader& self, JobTicket& job) {
                 // Here the Cancel wins: mark_sent() returns false, and throw_if_cancelled()
                 // throws out of the fake before it notes a name, so no upload is expected.
                 self.press_cancel();
                 EXPECT_FALSE(job.mark_sent());
                 job.throw_if_cancelled();
             };
         },
         FailureReason::cancelled,
         "Cancelled in the helper",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "Job job-1234... | Cancelled in the helper"},
         std::nullopt},
        {"a Cancel that the upload never saw still ends the job cancelled",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             // This fake neither calls mark_sent() nor asks the ticket, and it answers 200. The
             // name is noted, yet the job must still notice the Cancel after the upload and end as
             // cancelled.
             u.sending = [](FakeUploader& self, JobTicket&) { self.press_cancel(); };
         },
         FailureReason::cancelled,
         "Cancelled in the helper",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "Job job-1234... | Cancelled in the helper"},
         "audio.m4a"},
    };
}

// Plays each row through a board and fakes of its own, so no line or job carries over. A run that
// returns is checked against an empty `failure`, and one that throws against the reason, so an
// outcome of the wrong kind is caught either way.
TEST(DownloadJob, FollowsItsStepsForEveryOutcome) {
    for (const auto& c : job_cases()) {
        FakeDownloader downloader;
        FakeUploader uploader;
        DownloadRequest req = request();
        c.setup(downloader, uploader, req);
        Lines lines;
        // A zeroed clock makes each line begin with [00:00:00] and a space, 11 characters, which
        // substr(11) cuts off.
        const ActivityLog activity([] { return std::tm{}; },
                                   [&lines](const std::string& line) { lines.push_back(line.substr(11)); });
        DownloadJob job(activity, downloader, uploader);
        JobBoard board(activity);
        const auto run = board.arrive(req);
        // The serial comes from the job that has arrived, so the Cancel is tied up here, after
        // arrive() and before run().
        uploader.press_cancel = [&] { board.cancel(run->ticket().serial(), CancelReason::in_helper); };

        try {
            const JobDone done = run->run([&](const DownloadRequest& r, JobTicket& t, const fs::path& folder) {
                return job.download_and_upload(r, t, folder);
            });
            EXPECT_EQ(c.failure, std::nullopt) << c.name;
            EXPECT_EQ(done.job_id, req.jobId) << c.name;
        } catch (const JobFailure& e) {
            EXPECT_EQ(e.reason(), c.failure) << c.name;
            EXPECT_EQ(e.detail(), c.detail) << c.name;
        }
        // Once run() is over, by return or by throw, the job must have left the board.
        EXPECT_FALSE(board.find(req.jobId)) << c.name << ": still on the board";
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(uploader.uploaded_name, c.uploaded) << c.name;
        // %(ext)s is yt-dlp's own placeholder: it fills in the extension, which the job can't know
        // before the download.
        EXPECT_EQ(downloader.seen_template, (downloader.seen_dir / "audio.%(ext)s").string()) << c.name;
        // owner_all is mode 0700, which gives group and others no access to the folder.
        EXPECT_EQ(downloader.seen_perms, fs::perms::owner_all) << c.name;
        EXPECT_FALSE(fs::exists(downloader.seen_dir)) << c.name << ": temporary directory left behind";
    }
}

// The reason travels with the failure: the downloader's own, or none to run.
TEST(DownloadJob, ADownloadFailureCarriesItsReasonAndNoDownloaderIsOneOfItsOwn) {
    // Calls DownloadJob without a board, with a ticket and folder made here, so the failure seen
    // is the one it throws itself. The thrown type sets the wording, "Download failed" for
    // DownloadError and "Download error" for the other two, while NoDownloader also gets a reason
    // of its own.
    const struct {
        const char* name;
        std::function<void()> fail;
        FailureReason reason;
        std::string detail;
    } cases[] = {
        {"the downloader's reason",
         [] { throw DownloadError("ERROR: x: Video unavailable", FailureReason::unavailable); },
         FailureReason::unavailable, "Download failed: ERROR: x: Video unavailable"},
        {"no yt-dlp to run", [] { throw NoDownloader("no working yt-dlp found (looked in nowhere)"); },
         FailureReason::no_downloader, "Download error: no working yt-dlp found (looked in nowhere)"},
        {"yt-dlp broke", [] { throw std::runtime_error("yt-dlp exited with status 2"); },
         FailureReason::download_failed, "Download error: yt-dlp exited with status 2"},
    };
    for (const auto& c : cases) {
        FakeDownloader downloader;
        downloader.fail = c.fail;
        FakeUploader uploader;
        ActivityLog activity([] { return std::tm{}; });
        DownloadJob job(activity, downloader, uploader);
        const PrivateTempDir folder;
        JobTicket ticket("reason");
        try {
            job.download_and_upload({"https://v.example/w", "https://u.example/up", "t", "reason"}, ticket,
                                    folder.path());
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const JobFailure& e) {
            EXPECT_EQ(e.reason(), c.reason) << c.name;
            EXPECT_EQ(e.detail(), c.detail) << c.name;
        }
    }
}

// The window hears how a job ended, its failure's reason included.
TEST(JobRun, ThoseWhoWatchHearWhyAJobEnded) {
    ActivityLog activity([] { return std::tm{}; });
    std::vector<JobProgress> seen;
    // A job that has ended is no job the progress route reports, though it
    // is still on its way off the board as its end is told.
    std::vector<std::string> found_ended;
    // The callback uses `board` inside the board's own initialiser. That holds as long as the
    // constructor calls no hook: the callback is meant for job changes, which come after
    // construction, and before that it would reach an unfinished object.
    JobBoard board(activity, {.on_change = [&](const JobProgress& progress) {
                       seen.push_back(progress);
                       if (progress.state == JobState::finished && board.find(progress.job_id)) {
                           found_ended.push_back(progress.job_id);
                       }
                   }});
    const auto failing = board.arrive({"https://v.example/w", "https://u.example/up", "t", "failing"});
    // A body that only throws would be deduced to return void, so the lambda names JobDone.
    EXPECT_THROW(failing->run([](const DownloadRequest&, JobTicket&, const fs::path&) -> JobDone {
        throw JobFailure(FailureReason::rate_limited, "Download failed: ERROR: HTTP Error 429",
                         "ERROR: Download failed - ERROR: HTTP Error 429");
    }),
                 JobFailure);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, JobState::finished);
    EXPECT_EQ(seen.back().failure, FailureReason::rate_limited);

    // The same list goes on growing, so back() now speaks of the second job, which must not
    // inherit the first one's reason.
    const auto good = board.arrive({"https://v.example/w", "https://u.example/up", "t", "good"});
    good->run([](const DownloadRequest& request, JobTicket&, const fs::path&) { return JobDone{request.jobId}; });
    EXPECT_EQ(seen.back().state, JobState::finished);
    EXPECT_EQ(seen.back().failure, std::nullopt);
    EXPECT_TRUE(found_ended.empty()) << testing::PrintToString(found_ended);
}

// The hook throws when the board tells it of the waiting jobs. The board must catch that, log it
// as a warning and let the job finish with its normal result.
TEST(JobRun, AWaitingListThatCannotBeToldNeitherEndsNorChangesTheJob) {
    std::vector<std::string> lines;
    const ActivityLog activity([] { return std::tm{}; },
                               [&lines](std::string line) { lines.push_back(std::move(line)); });
    JobBoard board(activity,
                   {.on_waiting = [](const std::vector<WaitingJob>&) { throw std::runtime_error("out of room"); }});
    const auto run = board.arrive({"https://v.example/w", "https://u.example/up", "t", "told"});
    const JobDone done =
        run->run([](const DownloadRequest& request, JobTicket&, const fs::path&) { return JobDone{request.jobId}; });
    EXPECT_EQ(done.job_id, "told");
    EXPECT_FALSE(board.find("told")) << "the job left the board";
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[00:00:00] [WARN] The list of waiting jobs could not be shown: out of room"),
              lines.end());
}

TEST(DownloadJob, AFolderThatStaysIsOneWarningAndTheOutcomeStands) {
    for (const bool server_accepts : {true, false}) {
        FakeDownloader downloader;
        downloader.files = {{"audio.m4a", 10}};
        FakeUploader uploader;
        if (!server_accepts) uploader.answer = {500, "no"};
        Lines lines;
        const ActivityLog activity([] { return std::tm{}; },
                                   [&lines](const std::string& line) { lines.push_back(line.substr(11)); });
        DownloadJob job(activity, downloader, uploader);
        // A disk that will not let go: the folder is gone here, but its
        // removal fails as it would.
        JobBoard board(activity, {}, [](PrivateTempDir& folder) {
            folder.remove();
            throw fs::filesystem_error("cannot remove all", folder.path(),
                                       std::make_error_code(std::errc::device_or_resource_busy));
        });
        std::optional<FailureReason> failure;
        try {
            board.arrive(request())->run([&](const DownloadRequest& r, JobTicket& t, const fs::path& folder) {
                return job.download_and_upload(r, t, folder);
            });
        } catch (const JobFailure& e) {
            failure = e.reason();
        }
        EXPECT_EQ(failure, server_accepts ? std::nullopt : std::optional(FailureReason::upload_rejected));
        // The order is the start, the download, the warning and then the outcome: the folder is
        // dealt with before the result is logged. The count is asserted first because lines[2] and
        // lines[3] are read next.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(lines[2].starts_with("[WARN] Job job-1234... | Its temporary folder stays: ")) << lines[2];
        EXPECT_EQ(lines[3], server_accepts ? DONE : "ERROR: Server rejected upload (500)");
    }
}

// A folder is swept when it is a real directory, is called kaldri-job- plus six characters and has
// mode 0700. The entries that must stay each miss at least one of these: another prefix, three or
// seven characters, a mode open to others, a link, a plain file.
TEST(JobFolders, WhatAHelperEndedMidJobLeftIsSweptAndNothingElse) {
    const PrivateTempDir temp;
    const PrivateTempDir elsewhere;
    std::ofstream(elsewhere.path() / "keep.txt") << "precious";
    const struct {
        std::string name;
        fs::perms mode;
        bool swept;
    } folders[] = {
        {"kaldri-job-Ab3dE9", fs::perms::owner_all, true},
        {"kaldri-job-Zz9yY8", fs::perms::owner_all, true},  // holds a link out
        {"kaldri-cache-Ab3dE9", fs::perms::owner_all, false},
        {"kaldri-job-Qq1wW2", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, false},
        {"kaldri-job-abc", fs::perms::owner_all, false},
        {"kaldri-job-Ab3dE9x", fs::perms::owner_all, false},
    };
    for (const auto& folder : folders) {
        fs::create_directory(temp.path() / folder.name);
        std::ofstream(temp.path() / folder.name / "audio.m4a") << "someone's audio";
        // Set outright because the mode create_directory() gives depends on the umask, and the
        // sweep goes by the mode.
        fs::permissions(temp.path() / folder.name, folder.mode);
    }
    fs::create_directory_symlink(elsewhere.path(), temp.path() / "kaldri-job-Zz9yY8" / "out");
    // The link made next thus leads to a directory with the mode of a job folder, and its own name
    // fits too, so it must be spared for being a link.
    fs::permissions(elsewhere.path(), fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere.path(), temp.path() / "kaldri-job-Ll0kK9");  // a link, not a folder
    std::ofstream(temp.path() / "kaldri-job-Ff4gG5") << "a file";

    const SweptFolders swept = remove_stale_job_folders(temp.path());
    // These are Ab3dE9 and Zz9yY8. Removing the second deletes the link inside it but not what the
    // link leads to.
    EXPECT_EQ(swept.removed, 2u);
    EXPECT_EQ(swept.stayed, 0u);
    EXPECT_EQ(swept_line(swept), "[INFO] Removed 2 job folders left by an earlier run");
    for (const auto& folder : folders) {
        EXPECT_EQ(fs::exists(temp.path() / folder.name), !folder.swept) << folder.name;
    }
    EXPECT_TRUE(fs::is_symlink(temp.path() / "kaldri-job-Ll0kK9"));
    EXPECT_TRUE(fs::exists(temp.path() / "kaldri-job-Ff4gG5"));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt")) << "a link inside was followed";

    // Nothing left of ours: nothing to say.
    EXPECT_EQ(swept_line(remove_stale_job_folders(temp.path())), "");
    EXPECT_EQ(swept_line({1, 0}), "[INFO] Removed 1 job folder left by an earlier run");
}

#ifdef __linux__
// A stale folder with a bind mount and a tmpfs inside, in a child with mounts
// of its own: the sweep leaves what is mounted there, and says so.
TEST(JobFolders, TheSweepNeverEntersAFileSystemMountedInAStaleFolder) {
    // Both folders are made before the fork and belong to the parent, which also removes them. The
    // mounts exist for the child alone and go with it, so the parent finds plain directories here.
    const PrivateTempDir temp;
    const PrivateTempDir elsewhere;
    std::ofstream(elsewhere.path() / "keep.txt") << "precious";
    const fs::path stale = temp.path() / "kaldri-job-Mm1nN2";
    fs::create_directory(stale);
    fs::permissions(stale, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(stale / "bound");
    fs::create_directory(stale / "memory");
    std::ofstream(stale / "audio.m4a") << "someone's audio";

    enum Result { kept = 0, entered = 1, no_mounts = 77, mount_failed = 78, broke = 79 };
    // Why the child could not go on, when it could not: its only word back.
    int why[2];
    ASSERT_EQ(::pipe(why), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child ends here whatever happens: it never returns into the
        // test runner, which would run the other tests a second time.
        const auto end = [&why](int code, const std::string& reason) {
            // _exit() runs no destructors, so the child leaves `temp` and `elsewhere` for the
            // parent to remove. The result of write() is held in a variable merely to quiet a
            // warning about ignoring it.
            [[maybe_unused]] const auto written = ::write(why[1], reason.data(), reason.size());
            ::_exit(code);
        };
        try {
            if (auto reason = enter_private_mounts(); !reason.empty()) end(no_mounts, reason);
            // Two sorts of mount, as they look different from outside: a bind mount of a directory
            // on the same disk shares the device number of its surroundings, so comparing those
            // alone can miss it, while a tmpfs has a number of its own.
            if (::mount(elsewhere.path().c_str(), (stale / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount("tmpfs", (stale / "memory").c_str(), "tmpfs", 0, "size=1m") != 0) {
                end(mount_failed, std::string("mounting in the child: ") + std::strerror(errno));
            }
            std::ofstream(stale / "memory" / "mounted.txt") << "in memory";
            const SweptFolders swept = remove_stale_job_folders(temp.path());
            // All of this must hold: both mounted files are still there, the folder's own audio is
            // gone, and the folder counts as stayed, since a directory with mounts in it can't be
            // removed.
            const bool left = fs::exists(stale / "bound" / "keep.txt") &&
                              fs::exists(stale / "memory" / "mounted.txt") && !fs::exists(stale / "audio.m4a") &&
                              swept.removed == 0 && swept.stayed == 1;
            end(left ? kept : entered, "");
        } catch (const std::exception& e) {
            end(broke, e.what());
        } catch (...) {
            end(broke, "an exception of no known type");
        }
    }
    ::close(why[1]);
    // The parent has closed its write end, so read() returns 0 once the child exits; left open, it
    // would keep this loop waiting for ever. Reading before waitpid() also means the child can't
    // block on a full pipe that nobody empties.
    std::string reason;
    char chunk[256];
    for (ssize_t got; (got = ::read(why[0], chunk, sizeof(chunk))) > 0;) reason.append(chunk, got);
    ::close(why[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Mounting needs rights that a container or an ordinary user may lack, so that skips the test
    // and gives the child's reason.
    if (WEXITSTATUS(status) == no_mounts || WEXITSTATUS(status) == mount_failed) GTEST_SKIP() << reason;
    EXPECT_EQ(WEXITSTATUS(status), kept) << (WEXITSTATUS(status) == entered ? "the sweep entered a mount" : reason);
    EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt"));
}
#else
TEST(JobFolders, TheSweepNeverEntersAFileSystemMountedInAStaleFolder) {
    GTEST_SKIP() << "needs Linux's mount namespaces";
}
#endif

// Quit mid-job kills the download, so the job's own thread may be removing
// its folder while the helper's end removes it too; whichever unlinks a file
// first, the other finds it gone. When the end is done, so is the folder.
TEST(JobFolders, TheHelpersEndFinishesAFolderItsJobIsRemovingAtTheSameTime) {
    // A race shows itself by chance, so it is run 300 times; the 20 files give both sides
    // something to unlink at once.
    for (int round = 0; round < 300; ++round) {
        // Held in an optional so that the thread can run the destructor through reset(), which
        // also means the path must be copied out before the thread starts.
        std::optional<PrivateTempDir> folder(std::in_place);
        for (int i = 0; i < 20; ++i) std::ofstream(folder->path() / std::to_string(i)) << "the user's audio";
        const fs::path path = folder->path();
        std::thread job([&folder] { folder.reset(); });
        remove_private_temp_dirs_now(std::chrono::seconds(10));
        const bool gone = !fs::exists(path);  // before the job's thread is waited for, as the end does not wait
        // Joined before the assertion: a failed ASSERT_TRUE returns from the test, and destroying
        // a std::thread that is still joinable would end the whole process.
        job.join();
        ASSERT_TRUE(gone) << "round " << round;
    }
}

TEST(DownloadJob, RemovesALinkItsDownloaderLeftWithoutFollowingIt) {
    // The process id keeps runs at the same time apart. This directory isn't a PrivateTempDir, so
    // the test removes it by hand at the end.
    const fs::path outside = fs::temp_directory_path() / ("kaldri-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "precious";

    FakeDownloader downloader;
    // The link's type comes first among audio files, so it would win if it
    // counted as one.
    downloader.files = {{"audio.mp3", 10}};
    downloader.also = [&outside](const fs::path& dir) {
        // One link leads to a directory, which a removal that follows links would empty, and the
        // other to a file, under a name that would pass as audio.
        fs::create_directory_symlink(outside, dir / "link");
        fs::create_symlink(outside / "keep.txt", dir / "sneaky.m4a");
    };
    FakeUploader uploader;
    ActivityLog activity([] { return std::tm{}; });
    DownloadJob job(activity, downloader, uploader);
    JobBoard board(activity);
    board.arrive(request())->run([&](const DownloadRequest& r, JobTicket& t, const fs::path& folder) {
        return job.download_and_upload(r, t, folder);
    });

    EXPECT_EQ(uploader.uploaded_name, "audio.mp3") << "a link is not an audio file";
    EXPECT_FALSE(fs::exists(downloader.seen_dir));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    fs::remove_all(outside);
}

}  // namespace
}  // namespace kaldri

// The real YtDlpDownloader and child-process code, with a small stand-in for
// yt-dlp whose behaviour the address picks.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "confinement.h"
#include "eventually.h"
#include "fake_ytdlp.h"
#include "job_limits.h"
#include "local_ytdlp.h"
#include "private_temp_dir.h"
#include "ytdlp_check.h"
#include "ytdlp_downloader.h"
#include "ytdlp_progress.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

class FakeYtDlp : public testing::Test {
protected:
    void SetUp() override { install_fake_ytdlp(bin_.path()); }

    // Runs one download into the job directory; returns the reports.
    std::vector<std::string> download(const std::string& url) {
        std::vector<std::string> reports;
        // The logger fills the caller's vector while the download runs. If download throws, that
        // vector is lost with the stack frame, which is why tests that need the reports of a
        // failing run use failed_download_reports instead.
        YtDlpLogger logger(reports, activity_);
        // The first search folder does not exist, so a run through this method also shows that the
        // lookup goes past a missing folder to the next one.
        LocalYtDlp local({.search_dirs = {"/nonexistent-dir", bin_.path()}, .path_dirs = system_path()});
        YtDlpDownloader downloader(local.source);
        downloader.download(url, job_.path() / "audio.%(ext)s", logger, ticket_);
        return reports;
    }

    // Runs a download that must fail as yt-dlp's own failure; returns the reports.
    std::vector<std::string> failed_download_reports(const std::string& url) {
        std::vector<std::string> reports;
        YtDlpLogger logger(reports, activity_);
        LocalYtDlp local(places());
        YtDlpDownloader downloader(local.source);
        // The throw is caught inside the macro, so the reports gathered before the failure survive
        // and can be returned. Another exception type is recorded as a test failure, and the
        // method still returns.
        EXPECT_THROW(downloader.download(url, job_.path() / "audio.%(ext)s", logger, ticket_), DownloadError) << url;
        return reports;
    }

    // A file that is missing or still empty gives an empty string, not an error. The waiting loops
    // rely on this to poll for a record, but std::stoi throws on an empty string, so wait for a
    // pid file before parsing it.
    std::string read(const std::string& name) {
        std::ifstream in(job_.path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The stand-in needs the usual tools on its PATH.
    static std::vector<fs::path> system_path() { return {"/usr/bin", "/bin"}; }
    ProgramPlaces places() const { return {.search_dirs = {bin_.path()}, .path_dirs = system_path()}; }

    PrivateTempDir bin_;
    PrivateTempDir job_;
    JobTicket ticket_{"job"};
    // The clock returns a zeroed time, so log lines do not depend on when the test runs.
    ActivityLog activity_{[] { return std::tm{}; }};
};

// In the build that fetches nothing, a yt-dlp without YouTube's challenge
// scripts runs as one with them: nothing is fetched for it, nothing kept.
TEST_F(FakeYtDlp, GetsItsOptionsAndAHostileAddressIntactAfterTheDoubleDash) {
    // Quotes, a command substitution, backticks, spaces and a pipe are all characters a shell
    // would act on. If the address passed through one, it would be split or run; passed as a
    // single argument, it comes back as one unchanged line of args.txt.
    const std::string url = "http://media.example/ok?a='1'&b=\"2\";$(touch /tmp/pwned) `id` x y|z";
    // The whole argument list is compared, one argument to a line, so adding, dropping or
    // reordering an option in the downloader means changing this text too. The double dash must
    // stay directly before the address: after it, nothing is read as an option.
    const std::string expected =
        "-f\nbestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio/best\n-o\n" + (job_.path() / "audio.%(ext)s").string() +
        "\n--no-playlist\n--quiet\n--no-warnings\n--progress\n--newline\n--progress-template\n" +
        ytdlp_progress_template() + "\n--ignore-config\n--no-cache-dir\n--\n" + url + "\n";
    for (const std::string libraries : {WITH_CHALLENGE_SCRIPTS, "certifi-2025.10.05, brotli-1.1.0"}) {
        SCOPED_TRACE(libraries);
        install_fake_ytdlp(bin_.path(), libraries);
        EXPECT_TRUE(download(url).empty());
        EXPECT_EQ(read("args.txt"), expected);
        EXPECT_EQ(read("audio.m4a"), "audio");
    }
}

#ifdef __linux__
TEST_F(FakeYtDlp, StartsWithSigpipeAtItsDefaultEvenWhenTheHelperIgnoresIt) {
    // An ignored signal stays ignored across exec, unlike a handler, which exec resets. Without a
    // reset in the child, yt-dlp would inherit the SIG_IGN set here. The previous disposition is
    // put back once the download is over.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    download("https://media.example/ok");
    ::signal(SIGPIPE, previous);
    const std::string line = read("sigign.txt");
    ASSERT_FALSE(line.empty());
    // The text after the colon is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is
    // 13 on Linux, so its bit is 12, or 0x1000: a mask of 1000 would fail the test, and one of 0
    // passes.
    const unsigned long ignored = std::stoul(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0UL) << line;
}
#else
TEST_F(FakeYtDlp, StartsWithSigpipeAtItsDefaultEvenWhenTheHelperIgnoresIt) {
    GTEST_SKIP() << "reads the child's signal mask from Linux's /proc";
}
#endif

TEST_F(FakeYtDlp, ExitStatusesAndReportsMapToTheRightErrors) {
    try {
        download("https://media.example/reports");
        FAIL() << "exit status 1 must fail";
    } catch (const DownloadError& e) {
        EXPECT_STREQ(e.what(), "ERROR: last problem");
    }

    using namespace std::string_literals;
    // A row with download_error set expects a DownloadError with exactly this text and reason. A
    // row without it expects some other exception whose message begins with the text, and its
    // reason is not looked at. Rows that leave the reason out get download_failed.
    const struct {
        std::string url;
        bool download_error;
        std::string text;
        FailureReason reason = FailureReason::download_failed;
    } cases[] = {
        {"https://media.example/silent-one", true, "yt-dlp exited with status 1"},
        {"https://media.example/nul-in-error", true, "ERROR: before\uFFFDafter"},
        {"https://media.example/bot-check", true,
         "ERROR: [youtube] abc: Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or --cookies for "
         "the authentication.",
         FailureReason::bot_check},
        {"https://media.example/usage", false, "yt-dlp exited with status 2"},
        {"https://media.example/crash", false, "yt-dlp was killed by signal 11"},
        {"file:///etc/passwd", true, "unsupported address (only http and https): file:///etc/passwd",
         FailureReason::not_a_video},
        {"--exec=touch /tmp/pwned", true, "unsupported address (only http and https): --exec=touch /tmp/pwned",
         FailureReason::not_a_video},
        {"ytsearch:some song", true, "unsupported address (only http and https): ytsearch:some song",
         FailureReason::not_a_video},
        // Cut at the NUL or the line break, these would be a good address.
        {"https://media.example/ok\0 --exec=x"s, true, "unsupported address (it holds a control character)",
         FailureReason::not_a_video},
        {"https://media.example/ok\r\nx", true, "unsupported address (it holds a control character)",
         FailureReason::not_a_video},
    };
    for (const auto& c : cases) {
        try {
            download(c.url);
            ADD_FAILURE() << c.url << " did not fail";
        } catch (const DownloadError& e) {
            // This handler has to come before the one for std::exception, which would otherwise
            // take these errors as well and skip the check of the reason.
            EXPECT_TRUE(c.download_error) << c.url << ": " << e.what();
            EXPECT_EQ(std::string(e.what()), c.text) << c.url;
            EXPECT_EQ(e.reason(), c.reason) << c.url;
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.download_error) << c.url << ": " << e.what();
            // Just the beginning is compared, so the message may go on with details after the
            // status or signal.
            EXPECT_EQ(std::string(e.what()).substr(0, c.text.size()), c.text) << c.url;
        }
    }
    EXPECT_NO_THROW(download("HTTPS://media.example/ok")) << "the scheme's case does not matter";
}

TEST_F(FakeYtDlp, ReportsEveryErrorLineWholeAndNothingElse) {
    EXPECT_EQ(failed_download_reports("https://media.example/reports"),
              (std::vector<std::string>{"ERROR: first problem", "ERROR: last problem"}));
}

TEST_F(FakeYtDlp, ALineKeepsItsFirst64KiBAndTheLinesAfterItStayWhole) {
    const auto reports = failed_download_reports("https://media.example/long-line");
    ASSERT_EQ(reports.size(), 2U);
    // The prefix "ERROR: " takes 7 characters and counts towards the limit, so 7 + (MAX_LINE - 7)
    // gives exactly MAX_LINE. With 65536 that leaves 65529 of the x's; the rest of the line is
    // dropped and must not appear as a report of its own.
    EXPECT_EQ(reports[0], "ERROR: " + std::string(MAX_LINE - 7, 'x'));
    EXPECT_EQ(reports[1], "ERROR: after the long line");
}

TEST_F(FakeYtDlp, KeepsTheFirstHundredReportsAndSaysOnceThatTheRestWereDropped) {
    std::vector<std::string> reports;
    std::vector<std::string> shown;
    // This log has a second argument, a callback that collects the lines it shows, so the test can
    // count what the user would see as well as what the vector keeps.
    const ActivityLog activity([] { return std::tm{}; }, [&](std::string line) { shown.push_back(std::move(line)); });
    YtDlpLogger logger(reports, activity);
    LocalYtDlp local(places());
    YtDlpDownloader downloader(local.source);
    try {
        downloader.download("https://media.example/flood-of-errors", job_.path() / "audio.%(ext)s", logger, ticket_);
        FAIL() << "exit status 1 must fail";
    } catch (const DownloadError& e) {
        EXPECT_STREQ(e.what(), "ERROR: report 150") << "the failure names the last report, kept or not";
    }
    ASSERT_EQ(reports.size(), MAX_DOWNLOAD_REPORTS);
    EXPECT_EQ(reports.front(), "ERROR: report 1");
    EXPECT_EQ(reports.back(), "ERROR: report 100");
    ASSERT_EQ(shown.size(), 101U);
    EXPECT_NE(shown.back().find("[WARN] More error reports from this download were dropped"), std::string::npos)
        << shown.back();
}

TEST_F(FakeYtDlp, AChattyChildNeverBlocksOnAFullPipe) {
    // A pipe holds a limited amount, and a child that writes past it blocks until someone reads.
    // If the parent did not keep draining the output, this download would hang. The empty result
    // also shows that the chatter is not mistaken for error reports.
    EXPECT_TRUE(download("https://media.example/chatty").empty());
    EXPECT_EQ(read("audio.webm"), "audio");
}

// As the helper ends: the whole group dies, and the job that ran it never
// hears of it, so it answers nobody. In a child test process, since the
// helper's end is for good.
TEST_F(FakeYtDlp, KillingRunningChildrenTakesTheWholeGroupAndTheJobNeverHearsOfIt) {
    // The statement runs in a process of its own, so its changes to memory are lost to this one,
    // but the files it leaves in the job folder remain. That is how grandchild.pid can be read
    // further down. It ends through _Exit, which runs no destructors, so the temporary folders are
    // not removed under the parent.
    EXPECT_EXIT(
        {
            std::atomic<bool> returned{false};
            std::thread job([&] {
                // The flag is set after the catch, so a download that returns and one that throws
                // both count as hearing of the kill. Either would turn the exit status into 1 and
                // fail the test.
                try {
                    download("https://media.example/grandchild");
                } catch (...) {
                }
                returned = true;
            });
            job.detach();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (read("grandchild.pid").empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill_running_children();
            // Long enough for a job that came back to say so many times over.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::_Exit(returned ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    const pid_t grandchild = std::stoi(read("grandchild.pid"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 sends nothing and just asks whether the process exists. A killed process still
    // counts as existing until its new parent has reaped it, so one look straight after the kill
    // could fail wrongly; hence the wait.
    while (::kill(grandchild, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(::kill(grandchild, 0), 0) << "the grandchild outlived its group";
}

// A process that has died but is not yet reaped still counts as present, so callers expecting an
// end wrap this in eventually().
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0; }

TEST_F(FakeYtDlp, ReportsProgressThroughItsTemplateAndACancelEndsTheWholeGroup) {
    ticket_.begin_download();
    std::exception_ptr failure;
    std::thread job([&] {
        try {
            download("https://media.example/progress");
        } catch (...) {
            // An exception that leaves a thread's function ends the whole program, so it is
            // carried to the test's thread this way. It is read after join(), which makes the
            // access orderly without a lock.
            failure = std::current_exception();
        }
    });
    // The helper reads the lines on its own time; the grandchild comes after them.
    ASSERT_TRUE(eventually([&] { return !read("grandchild.pid").empty() && ticket_.progress().done_bytes == 2000u; }));
    // The cut, negative and garbled lines after the last good one changed nothing.
    const JobProgress progress = ticket_.progress();
    EXPECT_EQ(progress.state, JobState::downloading);
    EXPECT_EQ(progress.done_bytes, 2000u);
    EXPECT_EQ(progress.total_bytes, 4096u);
    const pid_t grandchild = std::stoi(read("grandchild.pid"));

    // The first cancel returns the state it interrupted. The second finds the job already
    // cancelled and returns nothing, so a caller can tell whether its own request was the one that
    // counted.
    EXPECT_EQ(ticket_.cancel(CancelReason::in_helper), JobState::downloading);
    EXPECT_EQ(ticket_.cancel(CancelReason::in_helper), std::nullopt);
    job.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), JobCancelled);
    EXPECT_TRUE(eventually([&] { return process_gone(grandchild); })) << "the grandchild outlived its group";
}

// A process that left yt-dlp's group may hold its output open for ever.
TEST_F(FakeYtDlp, ADetachedProcessHoldingTheOutputNeitherHoldsTheJobNorACancel) {
    if (!find_program(system_path(), "setsid")) GTEST_SKIP() << "no setsid on this system";
    // The file is read afresh at each call, since the two halves of the test leave different
    // processes to clean up.
    const auto detached = [&] { return static_cast<pid_t>(std::stoi(read("detached.pid"))); };
    {
        std::atomic<bool> done = false;
        std::thread job([&] {
            download("https://media.example/detached");
            done = true;
        });
        EXPECT_TRUE(eventually([&] { return done.load(); })) << "the job waited for the detached process";
        job.join();
        EXPECT_EQ(read("audio.m4a"), "audio");
        EXPECT_FALSE(process_gone(detached())) << "out of reach by design";
        ::kill(detached(), SIGKILL);
    }
    // Without this, the last kill could read the pid of the first half's process, which is already
    // dead.
    fs::remove(job_.path() / "detached.pid");
    std::exception_ptr failure;
    std::thread job([&] {
        try {
            download("https://media.example/detached-stays");
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The cancel has to meet a child that is running. Sent earlier, it would test the case where
    // the job is cancelled before the child starts.
    ASSERT_TRUE(eventually([&] { return fs::exists(job_.path() / "started"); }));
    ticket_.cancel(CancelReason::in_helper);
    job.join();
    EXPECT_THROW(std::rethrow_exception(failure), JobCancelled);
    ::kill(detached(), SIGKILL);
}

TEST_F(FakeYtDlp, ACancelEndsAJobStillAskingYtDlpItsVersion) {
    PrivateTempDir stuck_bin;
    // The script leaves a mark that it was asked, then never answers. With exec, the sleep takes
    // the shell's place, so there is a single process to end. The temporary stream closes at the
    // end of this statement, before anything runs the file; Linux refuses to execute a file still
    // open for writing.
    std::ofstream(stuck_bin.path() / "yt-dlp")
        << "#!/bin/sh\n: > '" << (job_.path() / "asked").string() << "'\nexec sleep 300\n";
    fs::permissions(stuck_bin.path() / "yt-dlp", fs::perms::owner_all);
    LocalYtDlp stuck({.search_dirs = {stuck_bin.path()}, .path_dirs = system_path()});
    std::exception_ptr failure;
    std::thread job([&] {
        try {
            std::vector<std::string> reports;
            YtDlpLogger logger(reports, activity_);
            YtDlpDownloader(stuck.source)
                .download("https://media.example/ok", job_.path() / "audio.%(ext)s", logger, ticket_);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(eventually([&] { return fs::exists(job_.path() / "asked"); }));
    ticket_.cancel(CancelReason::in_helper);
    job.join();
    EXPECT_THROW(std::rethrow_exception(failure), JobCancelled) << "not after the version's time limit";
}

TEST_F(FakeYtDlp, WhatYtDlpStartedInItsGroupEndsWithItAfterAGoodRun) {
    download("https://media.example/leftover");
    EXPECT_EQ(read("audio.m4a"), "audio");
    // Here yt-dlp itself ends well and nobody cancels, so the grandchild's end comes from the
    // clean-up after a normal run.
    const pid_t grandchild = std::stoi(read("grandchild.pid"));
    EXPECT_TRUE(eventually([&] { return process_gone(grandchild); })) << "it outlived yt-dlp";
}

TEST_F(FakeYtDlp, ACancelBeforeTheChildStartsEndsItAsItStarts) {
    ticket_.cancel(CancelReason::in_helper);
    // Not through begin_download: the child itself is what is raced here.
    EXPECT_THROW(download("https://media.example/progress"), JobCancelled);
    // No pid file means the child was stopped before it got as far as starting its own process.
    EXPECT_TRUE(read("grandchild.pid").empty());
}

TEST_F(FakeYtDlp, ACancelAfterTheRunChangesNothingOfTheNext) {
    download("https://media.example/ok");
    ticket_.finish();
    // A finished ticket has nothing left to cancel. The next download gets a ticket of its own and
    // must run to its end.
    EXPECT_EQ(ticket_.cancel(CancelReason::in_helper), std::nullopt);
    JobTicket next("next");
    std::vector<std::string> reports;
    YtDlpLogger logger(reports, activity_);
    LocalYtDlp local(places());
    YtDlpDownloader(local.source).download("https://media.example/ok", job_.path() / "audio.%(ext)s", logger, next);
    EXPECT_EQ(read("audio.m4a"), "audio");
}

TEST(YtDlpLookup, AMissingOrBrokenProgramIsAnotherError) {
    PrivateTempDir job;
    std::vector<std::string> reports;
    ActivityLog activity([] { return std::tm{}; });
    YtDlpLogger logger(reports, activity);

    LocalYtDlp none({.search_dirs = {}, .path_dirs = {}});
    YtDlpDownloader nowhere(none.source);
    // The DownloadError handler stands first so that such an error cannot pass for the plain
    // runtime_error wanted here. FAIL() returns from the test instead of throwing, so neither
    // handler catches it.
    try {
        JobTicket ticket("job");
        nowhere.download("https://media.example/a", job.path() / "audio.%(ext)s", logger, ticket);
        FAIL();
    } catch (const DownloadError&) {
        FAIL() << "not finding yt-dlp is not a download error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no working yt-dlp found"), std::string::npos) << e.what();
    }

    PrivateTempDir bin;
    // The file exists and may be executed, but the system cannot start it because its interpreter
    // is missing. A lookup that merely checked for an executable file would choose it.
    std::ofstream(bin.path() / "yt-dlp") << "#!/nonexistent/interpreter\n";
    fs::permissions(bin.path() / "yt-dlp", fs::perms::owner_all);
    LocalYtDlp unusable({.search_dirs = {bin.path()}, .path_dirs = {}});
    YtDlpDownloader broken(unusable.source);
    // One that cannot even say its version is passed over.
    try {
        JobTicket ticket("job");
        broken.download("https://media.example/a", job.path() / "audio.%(ext)s", logger, ticket);
        FAIL();
    } catch (const DownloadError&) {
        FAIL() << "a yt-dlp that does not run is not a download error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no working yt-dlp found"), std::string::npos) << e.what();
    }
}

// Each job tells the window whether it found a yt-dlp: with none, what to
// do; once one is there, nothing.
TEST(YtDlpLookup, EachJobTellsWhetherJobsCanGetAYtDlp) {
    PrivateTempDir bin;
    std::vector<std::string> notices;
    LocalYtDlp local({.search_dirs = {bin.path()}, .path_dirs = {"/usr/bin", "/bin"}},
                     [&notices](const std::string& notice) { notices.push_back(notice); });
    JobTicket first("first");
    EXPECT_THROW(local.source.choose(first), NoDownloader);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], no_ytdlp_notice(""));
    EXPECT_TRUE(
        notices[0].starts_with("Jobs cannot run yet: no working yt-dlp was found on this computer. Install it: "))
        << notices[0];

    // The program goes into the folder the same LocalYtDlp has already searched in vain, so this
    // also shows that a failed search is not remembered for later jobs.
    install_fake_ytdlp(bin.path());
    JobTicket second("second");
    local.source.choose(second);
    EXPECT_EQ(notices, (std::vector<std::string>{no_ytdlp_notice(""), ""}));
}

// A yt-dlp that tries to write where a job's yt-dlp has no business: each
// write outside its job's folder is refused where the system offers a box
// (Landlock; sandbox-exec on macOS), while its audio lands in the folder and
// the job goes on; with no box (a kernel without Landlock or a Mac without
// sandbox-exec, simulated) it runs as before, unconfined.
TEST(YtDlpBox, AConfinedYtDlpWritesOnlyIntoItsJobsFolder) {
    if (!is_confined(Confinement{})) GTEST_SKIP() << "this system offers no box for yt-dlp";
    const PrivateTempDir bin, home, temp, tools, data, job;
    std::ofstream(home.path() / "secret") << "the user's";
    std::string script = R"(#!/bin/sh
[ "$1" = --version ] && { echo 2026.12.01; exit 0; }
[ "$#" = 2 ] && [ "$2" = -v ] && { echo '[debug] Optional libraries: yt_dlp_ejs-0.8.0' >&2; exit 2; }
while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
said=''
for place in @PLACES@; do
  if touch "$place/written" 2>/dev/null; then said="$said wrote"; else said="$said refused"; fi
done
if cat "@SECRET@" >/dev/null 2>&1; then said="$said read"; else said="$said unread"; fi
printf '%s' "$said" > "${out%/*}/audio.m4a"
)";
    // The shell splits this list at its spaces, so a folder with a space in its path would be
    // taken for two places.
    const std::string places =
        home.path().string() + " " + temp.path().string() + " " + tools.path().string() + " " + data.path().string();
    // Both placeholders are 8 characters long, which is the count replaced here and in the next
    // line.
    script.replace(script.find("@PLACES@"), 8, places);
    script.replace(script.find("@SECRET@"), 8, (home.path() / "secret").string());
    std::ofstream(bin.path() / "yt-dlp") << script;
    fs::permissions(bin.path() / "yt-dlp", fs::perms::owner_all);
    const auto run = [&](const Confinement& confinement) {
        LocalYtDlp local({.search_dirs = {bin.path()}, .path_dirs = {"/usr/bin", "/bin"}});
        std::vector<std::string> reports;
        ActivityLog activity([] { return std::tm{}; });
        YtDlpLogger logger(reports, activity);
        JobTicket ticket("boxed");
        YtDlpDownloader(local.source, confinement)
            .download("https://media.example/ok", job.path() / "audio.%(ext)s", logger, ticket);
        std::ifstream in(job.path() / "audio.m4a");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // One word for each of home, temp, tools and data, in that order, then one for the secret.
    // This run must come before the unconfined one, which leaves a "written" file in each folder
    // and would spoil the check that none exists.
    EXPECT_EQ(run(Confinement{}), " refused refused refused refused unread");
    for (const auto* place : {&home, &temp, &tools, &data}) EXPECT_FALSE(fs::exists(place->path() / "written"));

    Confinement no_box;
    // Both probes are overridden, so the simulation holds on Linux and macOS alike.
    no_box.landlock_abi = [] { return 0; };
    no_box.mac_sandbox = [] { return false; };
    EXPECT_EQ(run(no_box), " wrote wrote wrote wrote read") << "a system without a box runs it as before";
    EXPECT_EQ(confinement_line(Confinement{}), "[INFO] yt-dlp runs confined to each job's folder");
    EXPECT_EQ(confinement_line(no_box).rfind("[WARN] yt-dlp runs unconfined", 0), 0u);
}

// A yt-dlp whose interpreter lives outside the system's folders (a Python of
// pyenv's, Homebrew's on Linux, conda's), named on its first line directly or
// through env and the PATH, still runs in its box.
TEST(YtDlpBox, AScriptsOwnInterpreterIsReadableInTheBox) {
    if (!is_confined(Confinement{})) GTEST_SKIP() << "this system offers no box for yt-dlp";
    const PrivateTempDir prefix, bin, job;
    fs::create_directories(prefix.path() / "bin");
    // The copy is a real file in a folder the box does not know as the system's. If the box left
    // that folder unreadable, the script could not start at all.
    fs::copy_file("/bin/sh", prefix.path() / "bin" / "own-sh");
    // The text begins with a line break, which ends the interpreter line put in front of it.
    const std::string body = R"(
[ "$1" = --version ] && { echo 2026.12.01; exit 0; }
while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
printf 'ran' > "${out%/*}/audio.m4a"
)";
    for (const std::string& shebang :
         {"#!" + (prefix.path() / "bin" / "own-sh").string(), std::string("#!/usr/bin/env own-sh")}) {
        SCOPED_TRACE(shebang);
        std::ofstream(bin.path() / "yt-dlp") << shebang << body;
        fs::permissions(bin.path() / "yt-dlp", fs::perms::owner_all);
        // Otherwise the second round could pass on the audio file left by the first.
        fs::remove(job.path() / "audio.m4a");
        // The interpreter's folder is on the PATH but not among the folders searched for yt-dlp.
        // The second form needs it there, since env looks the name up on the child's PATH.
        LocalYtDlp local({.search_dirs = {bin.path()}, .path_dirs = {prefix.path() / "bin", "/usr/bin", "/bin"}});
        std::vector<std::string> reports;
        ActivityLog activity([] { return std::tm{}; });
        YtDlpLogger logger(reports, activity);
        JobTicket ticket("boxed");
        YtDlpDownloader(local.source)
            .download("https://media.example/ok", job.path() / "audio.%(ext)s", logger, ticket);
        std::ifstream in(job.path() / "audio.m4a");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ran");
    }
}

TEST_F(FakeYtDlp, TheChildsPathStartsWithTheFolderWhereYtDlpWasFoundAndHasNoRepeats) {
    LocalYtDlp local(
        {.search_dirs = {"/nonexistent-dir", bin_.path()}, .path_dirs = {"/usr/bin", bin_.path(), "/bin", "/usr/bin"}});
    YtDlpDownloader downloader(local.source);
    std::vector<std::string> reports;
    YtDlpLogger logger(reports, activity_);
    downloader.download("https://media.example/path", job_.path() / "audio.%(ext)s", logger, ticket_);
    // The folder where yt-dlp was found moves from second place to the front, and the later
    // /usr/bin is dropped because the first one already stands.
    EXPECT_EQ(read("path.txt"), bin_.path().string() + ":/usr/bin:/bin");
}

TEST(RunChild, AChildPastItsTimeLimitIsKilledWithItsGroupAndSaysSo) {
    ChildCommand stuck;
    stuck.program = "/bin/sh";
    // The sleep is a second process in the shell's group and inherits its standard output. Killing
    // the shell alone would leave it running for minutes with that output open.
    stuck.args = {"-c", "echo started; sleep 300 & wait"};
    std::vector<std::string> out;
    stuck.on_stdout_line = [&](const std::string& line) { out.push_back(line); };
    stuck.time_limit = std::chrono::milliseconds(300);
    const ChildExit exit = run_child(stuck);
    EXPECT_TRUE(exit.timed_out);
    EXPECT_TRUE(exit.signaled);
    // For a child ended by a signal, code holds the signal's number, not an exit status. The line
    // it wrote before the kill is still delivered.
    EXPECT_EQ(exit.code, SIGKILL);
    EXPECT_EQ(out, std::vector<std::string>{"started"});

    // The same command runs again under the same 300 ms limit, so a child that ends in time is not
    // marked as timed out.
    stuck.args = {"-c", "echo quick"};
    EXPECT_FALSE(run_child(stuck).timed_out);
}

TEST(YtDlpLookup, SearchesBesideTheHelperThenPathThenThePlatformsPrefixes) {
    // As on macOS, where the prefixes are Homebrew's and one is often on PATH.
    const auto places =
        program_places("/app/bin", "/usr/local/bin::/usr/bin:/app/bin:", {"/opt/homebrew/bin", "/usr/local/bin"});
    // The PATH's folders come first in their own order, then the prefixes. Repeats stay in this
    // list, so /usr/local/bin stands in it twice.
    const std::vector<fs::path> path_dirs{"/usr/local/bin", "/usr/bin", "/app/bin", "/opt/homebrew/bin",
                                          "/usr/local/bin"};
    EXPECT_EQ(places.path_dirs, path_dirs) << "empty entries, the current folder, are left out";
    // The helper's own folder leads and the first mention of a folder wins, so the /app/bin that
    // comes later on the PATH is dropped.
    EXPECT_EQ(places.search_dirs,
              (std::vector<fs::path>{"/app/bin", "/usr/local/bin", "/usr/bin", "/opt/homebrew/bin"}))
        << "no folder twice";
    // The folder of the chosen yt-dlp goes to the front and repeats are removed: the five entries
    // of path_dirs, with /opt/homebrew/bin put before them, come down to four.
    EXPECT_EQ(path_variable_of(child_path_dirs("/opt/homebrew/bin", places.path_dirs)),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/app/bin");
}

}  // namespace
}  // namespace kaldri

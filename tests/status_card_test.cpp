/*
 * Drives the window through its setters, as the listener, the jobs and the tool fetches do, and
 * reads back the status card, its notices and the tray's tooltip. A setter only posts or stores
 * its word: run_posted_updates or next_refresh has to follow before the card can be checked.
 * Several sources compete for the one card: an error goes over a job, a job over a tool fetch, and
 * a fetch over the ready state, which comes back when the others end. Job serials decide which
 * word is the newer. The last test checks the texts alone, without a window.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "constants.h"
#include "failure_reason.h"
#include "gui_fixture.h"
#include "job_status_text.h"

namespace kaldri {
namespace {

// The status set while the window is being built must wait for the loop: until then the card has
// to say that the helper is still starting, even though the word is already posted.
TEST(StatusCard, StartsYellowAndTurnsGreenOnlyWhenTheLoopRuns) {
    KALDRIHelperGUI gui(
        PORT, VERSION,
        [](KALDRIHelperGUI& self) {
            // Posted from the constructor, before any loop runs.
            self.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
        },
        [](int) {});
    EXPECT_EQ(text_of(gui.card().title()), "Starting...");
    EXPECT_EQ(text_of(gui.card().sub()), "Port 58734 \u2014 please wait");
    EXPECT_EQ(dot_color(gui), palette::YELLOW);

    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_EQ(text_of(gui.card().sub()), "Listening on port 58734");
    EXPECT_EQ(dot_color(gui), palette::GREEN);
}

TEST(StatusCard, AnUpdateFromAnotherThreadNeverMixesOldAndNewParts) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    // The two tables run in step: an even number goes with ready and green, an odd one with error
    // and red. A card put together from two updates would break the match.
    const StatusState states[] = {StatusState::ready, StatusState::error};
    const char* colors[] = {palette::GREEN, palette::RED};
    std::atomic<bool> done = false;
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i) {
            gui.set_status("title " + std::to_string(i), "sub " + std::to_string(i), states[i % 2]);
        }
        done = true;
    });
    int checks = 0;
    // The second condition makes sure that at least one card is compared, even when the poster is
    // done before the first look.
    while (!done || checks == 0) {
        run_posted_updates();
        const std::string title = text_of(gui.card().title());
        // The first card, before an update has arrived, has no number to compare.
        if (title == "Starting...") continue;
        // Skips "title ", 6 characters, which leaves the update's number.
        const std::string number = title.substr(6);
        ASSERT_EQ(text_of(gui.card().sub()), "sub " + number);
        ASSERT_EQ(dot_color(gui), colors[std::stoi(number) % 2]);
        ++checks;
    }
    poster.join();
    // The loop above may stop before the last update is handled, so one more round follows the
    // join; the newest of the 2000 must win.
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "title 1999");
}

// A job's word with a ten-character id, short enough to be shown whole, and with the last two
// fields, the tool and the failure, left empty.
JobProgress job(std::uint64_t serial, JobState state, std::uint64_t done, std::optional<std::uint64_t> total) {
    return {serial, "abcdefghij", state, done, total, {}, {}};
}

// Why the last job failed shows below the card, in plain words, and in the
// tray's tooltip, until a job succeeds; the card keeps its states.
TEST(StatusCard, AFailedJobSaysWhatWentWrongBelowTheCardUntilAJobSucceeds) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, WindowTimes{}, [](std::uint64_t) {});
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    run_posted_updates();
    EXPECT_TRUE(gui.card().last_failure().isHidden());

    // A finished word with no failure set counts as a success, which is what clears the line below
    // the card.
    const auto ended = [&](std::uint64_t serial, std::optional<FailureReason> failure) {
        JobProgress progress = job(serial, JobState::finished, 0, std::nullopt);
        progress.failure = failure;
        gui.set_job(progress);
        next_refresh();
    };
    ended(1, FailureReason::bot_check);
    EXPECT_FALSE(gui.card().last_failure().isHidden());
    EXPECT_EQ(text_of(gui.card().last_failure()),
              "Last job: YouTube asks to confirm that this is not a bot: try again later, or from another network.");
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    // A desktop without a tray gives no icon, so the tooltip is checked only where there is one.
    if (gui.tray_icon()) {
        EXPECT_EQ(gui.tray_icon()->toolTip().toStdString(),
                  "Connected \u2014 Ready\nLast job: YouTube asks to confirm that this is not a bot: try again later, "
                  "or from another network.");
    }
    // The user's own Cancel needs no word: what was said before stays.
    ended(2, FailureReason::cancelled);
    EXPECT_FALSE(gui.card().last_failure().isHidden());
    // Serial 3 ends without a failure: the line goes, and with it the tooltip's second line.
    ended(3, std::nullopt);
    EXPECT_TRUE(gui.card().last_failure().isHidden());
    if (gui.tray_icon()) {
        EXPECT_EQ(gui.tray_icon()->toolTip().toStdString(), "Connected \u2014 Ready");
    }

    // With jobs queued, the next starts before the window looks: the failure
    // shows all the same, and stays through a Cancel and a late word of an
    // earlier job, until a job succeeds.
    const auto ends_and_next_starts = [&](std::uint64_t serial, std::optional<FailureReason> failure) {
        JobProgress progress = job(serial, JobState::finished, 0, std::nullopt);
        progress.failure = failure;
        gui.set_job(progress);
        gui.set_job(job(serial + 1, JobState::downloading, 0, 100));
        next_refresh();
    };
    // Job 4 fails and job 5 starts at 0 of 100 bytes: the card shows the new job, the line below
    // it the old failure.
    ends_and_next_starts(4, FailureReason::unavailable);
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 0%");
    EXPECT_FALSE(gui.card().last_failure().isHidden()) << "the failure behind a queued job never showed";
    EXPECT_EQ(text_of(gui.card().last_failure()),
              "Last job: " + std::string(facts_of(FailureReason::unavailable).words));
    // Job 5 is cancelled and job 6 starts; job 4's failure is still the one to show.
    ends_and_next_starts(5, FailureReason::cancelled);
    EXPECT_EQ(text_of(gui.card().last_failure()),
              "Last job: " + std::string(facts_of(FailureReason::unavailable).words));
    // A success, but of job 3, while job 6 is running: its lower serial makes it old news, so it
    // may not clear job 4's failure.
    ended(3, std::nullopt);
    EXPECT_FALSE(gui.card().last_failure().isHidden()) << "an earlier job's late word hid a newer failure";
    // Job 6 succeeds, and the line goes even though job 7 is already running.
    ends_and_next_starts(6, std::nullopt);
    EXPECT_TRUE(gui.card().last_failure().isHidden());
}

// What stops jobs shows under the card, the start's first, each until it is
// mended; the card itself keeps its state.
TEST(StatusCard, WhatStopsJobsShowsUnderTheCardUntilItIsMended) {
    // The two kinds of notice are kept apart: setting or clearing one leaves the other.
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    // The tools' notice is set first on purpose: the start's, set later, must still come out above
    // it, so the order is by kind and not by time.
    gui.set_notice(Notice::tools, "Jobs cannot run yet: no yt-dlp.");
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_FALSE(gui.card().notices().isHidden());
    EXPECT_EQ(text_of(gui.card().notices()), "Jobs cannot run yet: no yt-dlp.");
    gui.set_notice(Notice::start, "Quit the other program.");
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().notices()), "Quit the other program.\nJobs cannot run yet: no yt-dlp.");
    if (gui.tray_icon()) {
        EXPECT_TRUE(gui.tray_icon()->toolTip().endsWith("Quit the other program.\nJobs cannot run yet: no yt-dlp."));
    }
    // An empty text takes a notice away; the label hides once neither kind has a text.
    gui.set_notice(Notice::tools, "");
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().notices()), "Quit the other program.");
    gui.set_notice(Notice::start, "");
    run_posted_updates();
    EXPECT_TRUE(gui.card().notices().isHidden());
}

TEST(StatusCard, AJobShowsItsProgressAndCancelAndItsEndGivesBackTheReadyCardAsItWas) {
    std::vector<std::uint64_t> cancelled;
    // The last argument is called with the job's serial when Cancel is pressed; here it writes the
    // serials down.
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, WindowTimes{},
        [&cancelled](std::uint64_t serial) { cancelled.push_back(serial); });
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    run_posted_updates();
    EXPECT_TRUE(gui.card().cancel_button().isHidden());

    // 1536 of 3072 bytes is 50%. In KB the amounts are whole numbers, rounded down, so 1.5 KB
    // reads as 1 KB.
    gui.set_job(job(3, JobState::downloading, 1536, 3072));
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 50%");
    EXPECT_EQ(text_of(gui.card().sub()), "Job abcdefghij \u00B7 1 KB of 3 KB");
    EXPECT_EQ(dot_color(gui), palette::ACCENT);
    EXPECT_FALSE(gui.card().cancel_button().isHidden());
    EXPECT_TRUE(gui.card().cancel_button().isEnabled());
    if (gui.tray_icon()) {
        EXPECT_EQ(gui.tray_icon()->toolTip().toStdString(),
                  "Downloading \u2014 50%\nJob abcdefghij \u00B7 1 KB of 3 KB");
    }

    // The first press disables the button, and Qt's click() does nothing on a disabled one, so
    // serial 3 is reported once.
    gui.card().cancel_button().click();
    gui.card().cancel_button().click();
    EXPECT_EQ(cancelled, std::vector<std::uint64_t>{3}) << "a second press reaches nothing";
    EXPECT_FALSE(gui.card().cancel_button().isEnabled());

    // A late word from an earlier job changes nothing; the end of this one
    // gives the card back.
    next_refresh();
    // Serial 2 is below the running job's 3: its end must not take job 3 off the card.
    gui.set_job(job(2, JobState::finished, 0, std::nullopt));
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 50%");
    // The end of the job on the card brings back the title, subtitle and color last given to
    // set_status, with no new call to it.
    gui.set_job(job(3, JobState::finished, 0, std::nullopt));
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_EQ(text_of(gui.card().sub()), "Listening on port 58734");
    EXPECT_EQ(dot_color(gui), palette::GREEN);
    EXPECT_TRUE(gui.card().cancel_button().isHidden());
    if (gui.tray_icon()) {
        EXPECT_EQ(gui.tray_icon()->toolTip().toStdString(), "Connected \u2014 Ready");
    }

    // The next job has a Cancel of its own.
    gui.set_job(job(4, JobState::uploading, 10, std::nullopt));
    // Job 4 has no known total, so the title has no percentage. Its Cancel is enabled again,
    // although job 3's was used up.
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Uploading...");
    EXPECT_TRUE(gui.card().cancel_button().isEnabled());
    gui.card().cancel_button().click();
    EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{3, 4}));
}

// The failure is one of the helper, not of the job: the job may still run on, so its Cancel has to
// stay within reach while the card is red.
TEST(StatusCard, AFailureShowsAtOnceOverARunningJobWhoseCancelStays) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    gui.set_job(job(1, JobState::uploading, 10, 100));
    run_posted_updates();
    EXPECT_EQ(dot_color(gui), palette::ACCENT);

    // An error does not wait for the next refresh as a job's progress does: the posted updates
    // alone must bring it to the card.
    gui.set_status("Startup error", "Listener stopped", StatusState::error);
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "Startup error");
    EXPECT_EQ(dot_color(gui), palette::RED);
    EXPECT_FALSE(gui.card().cancel_button().isHidden());

    // The job's later words leave the failure on the card.
    next_refresh();
    // The job's progress from 10 to 50 must not push the error off the card.
    gui.set_job(job(1, JobState::uploading, 50, 100));
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Startup error");
    EXPECT_FALSE(gui.card().cancel_button().isHidden());
}

// The card shows job 2, and the window never hears that it ended. The end of job 3, with its
// higher serial, must do for both, or the card would stay on "Downloading" for good.
TEST(StatusCard, AJobThatBeganAndEndedBetweenTwoRefreshesStillGivesBackTheCard) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    gui.set_job(job(2, JobState::downloading, 10, 100));
    run_posted_updates();
    ASSERT_EQ(text_of(gui.card().title()), "Downloading \u2014 10%");
    // Job 2 ends and job 3 comes and goes before the next refresh: only
    // job 3's end reaches the window.
    gui.set_job(job(3, JobState::finished, 0, std::nullopt));
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_TRUE(gui.card().cancel_button().isHidden());
}

// Progress can come far more often than anyone can read it. The first word shows at once; those
// that follow before the next refresh replace one another, and the last is shown then.
TEST(StatusCard, ProgressShowsAtMostFourTimesASecond) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_job(job(1, JobState::downloading, 10, 100));
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 10%") << "the first shows at once";
    // Fifty words, 11 to 60, with the loop run after each: handling the posted updates must not be
    // enough to change the title.
    for (int percent = 11; percent <= 60; ++percent) {
        gui.set_job(job(1, JobState::downloading, static_cast<std::uint64_t>(percent), 100));
        run_posted_updates();
    }
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 10%") << "the rest wait for the next refresh";
    // The values from 11 to 59 are never shown: the card goes from 10% straight to 60%.
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 60%") << "and then only the newest shows";
}

TEST(StatusCard, AJobReportedFromItsOwnThreadEndsOnTheReadyCard) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    std::atomic<bool> done = false;
    // Three jobs of 101 progress words and an end each, sent as fast as the thread can, while the
    // window is read from the test's own thread.
    std::thread job_thread([&] {
        for (std::uint64_t serial = 1; serial <= 3; ++serial) {
            for (std::uint64_t bytes = 0; bytes <= 1000; bytes += 10) {
                gui.set_job(job(serial, JobState::downloading, bytes, 1000));
            }
            gui.set_job(job(serial, JobState::finished, 1000, 1000));
        }
        done = true;
    });
    // The ready status was posted before the thread started, so from the first look on the card
    // may show only the ready title or a download with its percentage, never the starting text.
    while (!done) {
        run_posted_updates();
        const std::string title = text_of(gui.card().title());
        ASSERT_TRUE(title == "Connected \u2014 Ready" || title.starts_with("Downloading \u2014 ")) << title;
    }
    job_thread.join();
    // The last end may still be waiting when the thread is done; this refresh brings it to the
    // card.
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_TRUE(gui.card().cancel_button().isHidden());
}

// A fetch gives way to a job but is not forgotten: its newer words are kept while the job has the
// card, and the newest shows when the job ends.
TEST(StatusCard, AToolBeingFetchedShowsWhileNoJobRunsAndItsEndGivesBackTheReadyCard) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    // 3 of 10 MB gives the 30% in the title. From 1 MB up, amounts carry one decimal.
    gui.set_tool_fetch(
        ToolFetchProgress{"yt-dlp", "2026.12.10", std::uint64_t{3} * 1024 * 1024, std::uint64_t{10} * 1024 * 1024});
    run_posted_updates();
    EXPECT_EQ(text_of(gui.card().title()), "Getting yt-dlp 2026.12.10 \u2014 30%");
    EXPECT_EQ(text_of(gui.card().sub()), "3.0 MB of 10.0 MB");
    EXPECT_EQ(dot_color(gui), palette::ACCENT);
    EXPECT_TRUE(gui.card().cancel_button().isHidden()) << "a fetch is not the user's to cancel";

    // A job takes the card; when it ends, the fetch still running shows again.
    next_refresh();
    gui.set_job(job(1, JobState::downloading, 10, 100));
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 10%");
    // Sent while job 1 has the card: the title stays with the job, and the 50% must be there once
    // it ends.
    gui.set_tool_fetch(
        ToolFetchProgress{"yt-dlp", "2026.12.10", std::uint64_t{5} * 1024 * 1024, std::uint64_t{10} * 1024 * 1024});
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Downloading \u2014 10%");
    gui.set_job(job(1, JobState::finished, 100, 100));
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Getting yt-dlp 2026.12.10 \u2014 50%");

    // The fetch over, failed or not, the ready card is back as it was.
    gui.set_tool_fetch(std::nullopt);
    next_refresh();
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_EQ(text_of(gui.card().sub()), "Listening on port 58734");
    EXPECT_EQ(dot_color(gui), palette::GREEN);

    // With no version and no total, the title drops both the version and the percentage, and the
    // subtitle counts the bytes so far.
    EXPECT_EQ(tool_fetch_texts({"Deno", "", 512, std::nullopt}).title, "Getting Deno...");
    EXPECT_EQ(tool_fetch_texts({"Deno", "", 512, std::nullopt}).sub, "512 B so far");
}

// Percentages are rounded down: 1.5 of 3.5 MB is 42%, and 999 of 1000 bytes stays at 99%, so 100%
// is not shown early. A count past its total is held to it: 5000 of 4000 bytes reads as 100% and 3
// KB of 3 KB. At 2^62 bytes, multiplying by 100 first would overflow 64 bits; the size itself is
// 2^32 GB.
TEST(JobStatusText, SaysThePhaseTheShareOrTheBytesAndTheRate) {
    const std::uint64_t MB = std::uint64_t{1024} * 1024;
    // CR, LF and the paragraph separator U+2029 each become one space, so an id cannot break the
    // subtitle into lines. An id of 17 characters is shown whole; a longer one keeps its first 10
    // and last 6 around an ellipsis, which makes 17 again. In the preparing state the title names
    // the tool, with "deno" written as "Deno".
    const struct {
        JobProgress job;
        std::optional<std::uint64_t> rate;
        std::string title;
        std::string sub;
    } cases[] = {
        {job(1, JobState::downloading, 0, std::nullopt), std::nullopt, "Downloading...",
         "Job abcdefghij \u00B7 0 B so far"},
        {job(1, JobState::downloading, 1536 * MB / 1024, 3 * MB + MB / 2), 820 * MB / 1024, "Downloading \u2014 42%",
         "Job abcdefghij \u00B7 1.5 MB of 3.5 MB \u00B7 820 KB/s"},
        {job(1, JobState::downloading, 5000, 4000), std::nullopt, "Downloading \u2014 100%",
         "Job abcdefghij \u00B7 3 KB of 3 KB"},
        {job(1, JobState::uploading, 999, 1000), 5, "Uploading \u2014 99%",
         "Job abcdefghij \u00B7 999 B of 1000 B \u00B7 5 B/s"},
        {job(1, JobState::uploading, (std::uint64_t{1} << 62), (std::uint64_t{1} << 62)), std::nullopt,
         "Uploading \u2014 100%", "Job abcdefghij \u00B7 4294967296.0 GB of 4294967296.0 GB"},
        {{1, "a\r\nb\u2029c", JobState::downloading, 3 * MB, std::nullopt, {}, {}},
         std::nullopt,
         "Downloading...",
         "Job a  b c \u00B7 3.0 MB so far"},
        // Shown as the waiting rows show ids: whole up to 17 characters,
        // else by its start and its end.
        {{1, "quenlow-job-00017", JobState::downloading, 0, std::nullopt, {}, {}},
         std::nullopt,
         "Downloading...",
         "Job quenlow-job-00017 \u00B7 0 B so far"},
        {{1, "quenlow-export-2027-01-02-0003", JobState::downloading, 0, std::nullopt, {}, {}},
         std::nullopt,
         "Downloading...",
         "Job quenlow-ex\u20262-0003 \u00B7 0 B so far"},
        // Waiting for the helper's own tools: whose bytes they are.
        {{1, "abcdefghij", JobState::preparing, 12 * MB, 30 * MB, "yt-dlp", {}},
         std::nullopt,
         "Getting yt-dlp \u2014 40%",
         "Job abcdefghij \u00B7 12.0 MB of 30.0 MB"},
        {{1, "abcdefghij", JobState::preparing, 0, std::nullopt, "deno", {}},
         std::nullopt,
         "Getting Deno...",
         "Job abcdefghij \u00B7 0 B so far"},
    };
    for (const auto& c : cases) {
        // The rate is passed beside the job, not inside it; without one, the subtitle ends after
        // the bytes.
        const StatusTexts texts = job_status_texts(c.job, c.rate);
        // The expected subtitle is printed on a mismatch, since several cases share the title
        // "Downloading...".
        EXPECT_EQ(texts.title, c.title) << c.sub;
        EXPECT_EQ(texts.sub, c.sub);
    }
}

}  // namespace
}  // namespace kaldri

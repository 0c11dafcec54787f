/*
 * Checks the two ends of a job's progress: the parser that turns one line of output into byte
 * counts, and the ticket that holds a job's state and counts. The parser is run over a table of
 * lines, each with the counts it must give or none. The ticket is driven through its steps in
 * order, comparing what it holds after each call with what its observer was told. The last test
 * cancels tickets while queued, while downloading and after finishing, and looks at the returned
 * state, the exception and the child stopper.
 */
#include "ytdlp_progress.h"

#include <thread>

#include <gtest/gtest.h>

#include "job_ticket.h"

namespace kaldri {
namespace {

// A row without `done` must be refused whole; one with `done` but no `total` is accepted with its
// size unknown. The last field stands in when the middle one is unusable: "10 -3 4000" gives 4000.
// Fractions are cut, so 2048.9 gives 2048.
TEST(YtDlpProgress, ReadsOnlyWholeLinesOfItsOwnForm) {
    const std::string m = "kaldri-progress: ";
    const struct {
        std::string line;
        std::optional<std::uint64_t> done;
        std::optional<std::uint64_t> total;
    } cases[] = {
        {m + "downloading 1047552 3000000 NA", 1047552, 3000000},
        {m + "downloading 1047552 NA 3500000.7", 1047552, 3500000},
        {m + "downloading 2048.9 NA NA", 2048, std::nullopt},
        {m + "finished 3000000 3000000 NA", 3000000, 3000000},
        {m + "downloading 10 0 NA", 10, std::nullopt},
        {m + "downloading 10 -3 4000", 10, 4000},
        {m + "downloading 10 1e9 NA", 10, std::nullopt},
        {m + "downloading 10 3000\r", std::nullopt, std::nullopt},
        {m + "downloading 10 3000 NA\r", 10, 3000},
        {m + "downloading NA 3000 NA", std::nullopt, std::nullopt},
        {m + "downloading -5 3000 NA", std::nullopt, std::nullopt},
        {m + "downloading 1,5 3000 NA", std::nullopt, std::nullopt},
        {m + "downloading 1. 3000 NA", std::nullopt, std::nullopt},
        {m + "downloading 99999999999999999999 NA NA", std::nullopt, std::nullopt},
        {m + "downloading 10 3000", std::nullopt, std::nullopt},
        {m + "downloading 10 3000 NA extra", std::nullopt, std::nullopt},
        {m + "downloading  10 3000 NA", std::nullopt, std::nullopt},
        {"kaldri-progress:downloading 10 3000 NA", std::nullopt, std::nullopt},
        {"[download] 10.0% of 3.00MiB", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto progress = parse_ytdlp_progress(c.line);
        // ASSERT, since `*c.done` below may be read only when both sides hold a value; a mismatch
        // ends the test at that row.
        ASSERT_EQ(progress.has_value(), c.done.has_value()) << c.line;
        if (!progress) continue;
        EXPECT_EQ(progress->done_bytes, *c.done) << c.line;
        EXPECT_EQ(progress->total_bytes, c.total) << c.line;
    }
    EXPECT_TRUE(parse_ytdlp_progress(ytdlp_progress_template().substr(std::string("download:").size())) == std::nullopt)
        << "the template itself, unfilled, is no progress";
}

TEST(JobTicket, ProgressNeverPassesItsTotalNorGoesBack) {
    // Declared before the ticket, whose observer holds a reference to it, so it is destroyed after
    // the ticket.
    std::vector<JobProgress> told;
    JobTicket ticket("job-1", 7, [&told](const JobProgress& progress) { told.push_back(progress); });
    ticket.report(50, 100);  // before the download began: not a step of this job
    EXPECT_TRUE(told.empty());

    using S = JobState;
    using Seen = std::tuple<JobState, std::uint64_t, std::optional<std::uint64_t>>;
    // Asks the ticket itself, so it also sees reports that the observer was not told of.
    const auto now = [&ticket] {
        const JobProgress p = ticket.progress();
        return Seen{p.state, p.done_bytes, p.total_bytes};
    };
    ticket.begin_download();
    EXPECT_EQ(now(), (Seen{S::downloading, 0, std::nullopt}));
    ticket.report(50, 100);
    EXPECT_EQ(now(), (Seen{S::downloading, 50, 100}));
    // A report without a total keeps the known one: 100 stays.
    ticket.report(40, std::nullopt);
    EXPECT_EQ(now(), (Seen{S::downloading, 50, 100})) << "a count that goes back is ignored";
    ticket.report(500, std::nullopt);
    EXPECT_EQ(now(), (Seen{S::downloading, 100, 100})) << "past the total: held at it";
    // The new total replaces 100, and the count comes down with it, from 100 to 80.
    ticket.report(120, 80);
    EXPECT_EQ(now(), (Seen{S::downloading, 80, 80})) << "a smaller estimate: held at that";
    ticket.begin_upload();
    EXPECT_EQ(now(), (Seen{S::uploading, 0, std::nullopt}));
    // Not told by itself, coming right after the upload step; its 10 of 30 reaches the observer
    // with `finish`, which does not raise the count to the total.
    ticket.report(10, 30);
    ticket.finish();
    EXPECT_EQ(now(), (Seen{S::finished, 10, 30}));

    // Every step is told, and a report that completes its phase; the others
    // at most every REPORT_INTERVAL.
    std::vector<Seen> seen;
    seen.reserve(told.size());
    for (const auto& p : told) seen.emplace_back(p.state, p.done_bytes, p.total_bytes);
    // The first 50 of 100 is missing because it follows the download step within the interval. The
    // list holds only while the calls above run faster than that.
    EXPECT_EQ(seen, (std::vector<Seen>{{S::downloading, 0, std::nullopt},
                                       {S::downloading, 100, 100},
                                       {S::downloading, 80, 80},
                                       {S::uploading, 0, std::nullopt},
                                       {S::finished, 10, 30}}));
    for (const auto& p : told) {
        EXPECT_EQ(p.serial, 7u);
        EXPECT_EQ(p.job_id, "job-1");
    }
    std::this_thread::sleep_for(JobTicket::REPORT_INTERVAL);
    JobTicket later("job-2", 8, [&told](const JobProgress& progress) { told.push_back(progress); });
    later.begin_download();
    // `begin_download` was itself told, so the interval must pass again; 5 of 10 completes nothing
    // and would otherwise be held back.
    std::this_thread::sleep_for(JobTicket::REPORT_INTERVAL);
    later.report(5, 10);
    EXPECT_EQ(told.back().done_bytes, 5u) << "a report after the interval is told";
}

// `cancel` returns the state it found the job in, or nothing when it changed nothing.
TEST(JobTicket, ACancelTakesEffectOnceAndNeverAfterTheEnd) {
    JobTicket waiting("a");
    EXPECT_EQ(waiting.cancel(CancelReason::page_gone), JobState::queued);
    EXPECT_EQ(waiting.cancel(CancelReason::in_helper), std::nullopt) << "a second cancel is no cancel";
    EXPECT_EQ(waiting.cancel_reason(), CancelReason::page_gone);
    // Caught by hand rather than with EXPECT_THROW, to read the reason: the first cancel's, not
    // the second's.
    try {
        waiting.begin_download();
        FAIL() << "a cancelled job began";
    } catch (const JobCancelled& cancelled) {
        EXPECT_EQ(cancelled.reason(), CancelReason::page_gone);
    }
    EXPECT_TRUE(waiting.child_stopper().stopped()) << "a child it would start is killed as it starts";

    JobTicket running("b");
    running.begin_download();
    EXPECT_EQ(running.cancel(CancelReason::in_helper), JobState::downloading);
    // The running job learns of the cancel at its next step, which throws instead of changing
    // state.
    EXPECT_THROW(running.begin_upload(), JobCancelled);

    JobTicket over("c");
    over.begin_download();
    over.finish();
    EXPECT_EQ(over.cancel(CancelReason::in_helper), std::nullopt);
    EXPECT_NO_THROW(over.throw_if_cancelled());
    EXPECT_FALSE(over.child_stopper().stopped());
}

}  // namespace
}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keeper_parts.h"
#include "tool_check.h"
#include "tool_fetch_progress.h"
#include "tool_fetcher.h"
#include "tool_progress.h"
#include "tool_schedule.h"
#include "tool_shelf.h"
#include "tool_store.h"
#include "tools_config.h"
#include "ytdlp_source.h"

namespace kaldri {

// Where jobs get their yt-dlp when the helper keeps its own: a current
// yt-dlp (and, when none is on yt-dlp's PATH, Deno), checked for at start
// and daily, fetched and kept, and the newest of all the helper knows given
// to each job, the user's own included. It joins the parts that do the
// work: the schedule (when checks run, and jobs waiting for them), the
// check (one check of both tools and its warning line), the shelf (the kept
// versions and the choice) and the progress (how fetches go, for the window
// and the jobs that wait).
class ToolKeeper : public YtDlpSource {
public:
    // Nothing starts before start().
    ToolKeeper(const KeeperParts& parts, KeeperBuilds builds, KeeperTimes times = {}, ShelfLimits shelf = {});
    ToolKeeper(const ToolKeeper&) = delete;
    ToolKeeper& operator=(const ToolKeeper&) = delete;

    // The first check after the first-check delay, on a thread of its own;
    // then one every check interval.
    void start() { schedule_.start(); }

    // What is wrong with the yt-dlp that jobs would use now, and what the
    // helper does about it: the start-up lines. Runs programs: call it off
    // the UI thread and the listener's.
    std::vector<std::string> startup_warnings(std::chrono::system_clock::time_point now);

    YtDlpChoice choose(JobTicket& job) override;
    std::optional<YtDlpChoice> renew_after_failure(const YtDlpChoice& failed, JobTicket& job) override;
    // Waits for the Deno that a check gets, the one that runs or one asked
    // now, and gives the newest yt-dlp with it.
    std::optional<YtDlpChoice> renew_with_deno(const YtDlpChoice& failed, JobTicket& job) override;
    // Gets yt-dlp's newest nightly build, verified as a release is, when it is
    // newer than `failed`; once per recheck gap, whoever asks.
    std::optional<YtDlpChoice> renew_from_nightly(const YtDlpChoice& failed, JobTicket& job) override;

    // How many checks have ended.
    std::uint64_t checks_done() const { return schedule_.checks_done(); }
    // How many jobs wait for a check.
    std::size_t jobs_waiting() const { return schedule_.jobs_waiting(); }

private:
    // The job is preparing `tool` while it waits, and hears how its fetch
    // goes.
    void wait_for(const ToolSchedule::Wait& wait, JobTicket& job, Tool tool);
    // Tells whether jobs can get a yt-dlp now: with none, once the helper
    // could not get one (or has none to get), what the window says.
    void tell_readiness();
    // The newest choice now, when it is newer than `failed`.
    std::optional<YtDlpChoice> newer_than(const YtDlpChoice& failed, JobTicket& job);

    const LocalTools& local_;
    const YtDlpReadiness on_readiness_;
    ToolProgress progress_;
    ToolShelf shelf_;
    ToolCheck check_;
    // Last, so that it stops its thread before the parts it runs go.
    ToolSchedule schedule_;
};

}  // namespace kaldri

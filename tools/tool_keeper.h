#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "activity_log.h"
#include "local_tools.h"
#include "release_assets.h"
#include "tool_fetch_progress.h"
#include "tool_fetcher.h"
#include "tool_store.h"
#include "ytdlp_source.h"

namespace kaldri {

struct KeeperTimes {
    // The first check waits this long after start, so that it does not
    // compete with the helper's own start; a job with no yt-dlp at all does
    // not wait for it.
    std::chrono::milliseconds first_check_delay = std::chrono::seconds(3);
    std::chrono::milliseconds check_interval = std::chrono::hours(24);
    // After a failure, the next try comes after this, doubled each time up
    // to the check interval.
    std::chrono::milliseconds first_retry = std::chrono::minutes(5);
    // A failed job asks for a check unless one succeeded this recently.
    std::chrono::milliseconds recheck_gap = std::chrono::minutes(10);
};

// Keeps a current yt-dlp (and, when none is on yt-dlp's PATH, Deno) for the
// jobs: checks for a new release at start and daily, fetches and keeps it,
// and gives each job the newest yt-dlp of all it knows, the user's own
// included. A failed check keeps what works and tries again later; it
// writes a line only when that matters: no usable yt-dlp, one past its age,
// or a release that was refused.
// A tool the keeper fetches: its folder in the store, and its name in the log.
struct KeptTool {
    const char* store_name;
    const char* shown_name;
};

class ToolKeeper : public YtDlpSource {
public:
    using FetchObserver = std::function<void(const std::optional<ToolFetchProgress>&)>;
    using Diagnostics = std::function<void(const std::string& line)>;

    // `ytdlp` and `deno` are the builds for this computer; without one the
    // helper cannot fetch that tool. Nothing starts before start().
    ToolKeeper(const LocalTools& local, const ToolStore& store, const ToolFetcher& fetcher,
               std::optional<ReleaseAsset> ytdlp, std::optional<ReleaseAsset> deno, const ActivityLog& activity,
               Diagnostics diagnostics, KeeperTimes times = {});
    // Stops the checks, waiting for one that runs to end.
    ~ToolKeeper() override;
    ToolKeeper(const ToolKeeper&) = delete;
    ToolKeeper& operator=(const ToolKeeper&) = delete;

    // Told of each fetch's progress on the keeper's thread, at most every
    // 100 ms, and with nothing once the fetch is over. Set before start().
    void set_observer(FetchObserver observer) { observer_ = std::move(observer); }

    // The first check at once, on a thread of the keeper's own; then one
    // every check interval.
    void start();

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
    std::uint64_t checks_done() const;
    // How many jobs wait for a check to end.
    std::size_t jobs_waiting() const;

private:
    void run();
    // One check of both tools; true when nothing failed.
    bool check();
    bool check_ytdlp_release();
    bool check_deno_release();
    // The yt-dlp part of the check that runs has ended: jobs that wait for
    // it go on.
    void end_ytdlp_part();
    // A part of a check, whatever it throws; true when it succeeded.
    bool guarded(const char* what, const std::function<bool()>& part);
    void check_nightly();
    // Runs one check with mutex_ released and checking_ set, whatever it
    // throws; true when it succeeded. `lock` holds mutex_ before and after.
    bool run_unlocked(std::unique_lock<std::mutex>& lock, const char* what, const std::function<bool()>& one_check);
    void prune();
    // The newest yt-dlp now, with its Deno and a lease on the kept folders
    // it uses; tells the log when it changed.
    // A job's `stopper` ends the asking of versions with the job.
    std::optional<YtDlpChoice> current(bool announce, ChildStopper* stopper = nullptr);
    std::vector<ToolCandidate> kept_ytdlps() const;
    std::optional<std::filesystem::path> kept_deno(ChildStopper* stopper = nullptr) const;
    // Under mutex_.
    std::shared_ptr<const void> lease_on(const std::vector<std::filesystem::path>& folders);
    // A lease on every folder kept now, listed in the same hold of mutex_
    // in which a prune lists what it removes.
    std::shared_ptr<const void> lease_all_kept();
    void report_failure(const KeptTool& tool, const std::string& why, bool refused);
    // How `fetch` (a store name) goes, or that it is over.
    void tell(const char* fetch, const std::optional<ToolFetchProgress>& progress);
    // Under mutex_: asks for a check now unless one runs or the back-off
    // after a failure holds. The count of checks done once the one to wait
    // for has ended; none when there is none to wait for.
    std::optional<std::uint64_t> ask_for_check(std::chrono::system_clock::time_point now);
    // Waits on changed_ until `done` holds; throws JobCancelled when the job
    // is cancelled first.
    // The job is preparing `tool` ("yt-dlp", "deno") meanwhile.
    void wait(std::unique_lock<std::mutex>& lock, JobTicket& job, const char* tool, const std::function<bool()>& done);

    const LocalTools& local_;
    const ToolStore& store_;
    const ToolFetcher& fetcher_;
    const std::optional<ReleaseAsset> ytdlp_asset_;
    const std::optional<ReleaseAsset> deno_asset_;
    const bool has_nightly_;
    const ActivityLog& activity_;
    const Diagnostics diagnostics_;
    const KeeperTimes times_;
    FetchObserver observer_;
    // The fetches under way, each told at most every PROGRESS_INTERVAL:
    // a job that waits for one hears its own. Taken before preparing_mutex_,
    // never while mutex_ is held.
    std::mutex progress_mutex_;
    std::map<std::string, ToolFetchProgress> fetches_;                        // guarded by progress_mutex_
    std::map<std::string, std::chrono::steady_clock::time_point> last_told_;  // guarded by progress_mutex_

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;           // guarded by mutex_
    bool stopping_ = false;          // guarded by mutex_
    bool requested_ = false;         // guarded by mutex_: a check asked for now
    bool checking_ = false;          // guarded by mutex_
    std::uint64_t checks_done_ = 0;  // guarded by mutex_
    // Guarded by mutex_: the checks whose yt-dlp part has ended, which is
    // all a job with no yt-dlp waits for.
    std::uint64_t ytdlp_parts_done_ = 0;
    std::size_t jobs_waiting_ = 0;                                             // guarded by mutex_
    bool nightly_requested_ = false;                                           // guarded by mutex_
    std::uint64_t nightly_checks_done_ = 0;                                    // guarded by mutex_
    std::optional<std::chrono::system_clock::time_point> last_nightly_check_;  // guarded by mutex_
    std::optional<std::chrono::system_clock::time_point> last_success_;        // guarded by mutex_
    // Guarded by mutex_: after a failed check, no check is asked for before this.
    std::optional<std::chrono::system_clock::time_point> backing_off_until_;
    std::string last_failure_;                         // guarded by mutex_
    std::map<std::string, std::string> last_warning_;  // guarded by mutex_: per tool
    // Guarded by mutex_: the choice the log last named, empty for none; unset
    // until the first look, which is the start-up lines' to tell.
    std::optional<std::string> shown_;
    std::map<std::filesystem::path, std::weak_ptr<const void>> leases_;  // guarded by mutex_
    // The jobs that wait for a check, told of its fetches as they go. Taken
    // before a ticket's lock, and never while mutex_ is held.
    std::mutex preparing_mutex_;
    std::vector<std::pair<JobTicket*, std::string>> preparing_;  // guarded by preparing_mutex_: each with its tool
    std::thread thread_;
};

}  // namespace kaldri

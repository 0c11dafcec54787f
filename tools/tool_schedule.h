#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "job_ticket.h"
#include "mutex.h"
#include "tools_config.h"

namespace kaldri {

// When the tool checks run: on a thread of their own, the first after a
// delay, then one each check interval; after a failure, a back-off that
// doubles; and at once when a job asks, one check at a time. Jobs wait here
// for the part of a check they need. Any thread.
class ToolSchedule {
public:
    // One check of both tools: calls `ytdlp_done` once yt-dlp's part has
    // ended; true when nothing failed.
    using Check = std::function<bool(const std::function<void()>& ytdlp_done)>;
    using Diagnostics = std::function<void(const std::string& line)>;

    // What a job waits for: the yt-dlp part of a check, a whole check, or a
    // nightly check, counted from the start.
    enum class Milestone { ytdlp_part, check, nightly_check };
    struct Wait {
        Milestone milestone;
        std::uint64_t count;
    };

    // Without `can_fetch` (no build for this computer) no check is asked for;
    // without `has_nightly`, no nightly check. Nothing runs before start().
    ToolSchedule(KeeperTimes times, bool can_fetch, bool has_nightly, Check check, std::function<void()> nightly,
                 Diagnostics diagnostics);
    // Stops the checks, waiting for one that runs to end.
    ~ToolSchedule();
    ToolSchedule(const ToolSchedule&) = delete;
    ToolSchedule& operator=(const ToolSchedule&) = delete;

    void start();

    // For a job that finds no yt-dlp at all: the yt-dlp part of the first
    // check, or of the one that runs as it comes, asked for now if need be;
    // none once it has waited for one (`waited`), nor during the back-off.
    std::optional<Wait> first_check_for(bool waited);
    // After a failure that newer tools may mend: a check (the one that runs,
    // or one asked now), unless one succeeded within the recheck gap; with
    // `only_when_idle`, a success that recent counts only while none runs.
    std::optional<Wait> check_unless_fresh(bool only_when_idle);
    // A nightly check, unless one ran within the recheck gap.
    std::optional<Wait> nightly_unless_recent();

    // Returns once `wait` is reached, the schedule stops, or `job` is
    // cancelled; the job's next step then throws.
    void wait(const Wait& wait, JobTicket& job);

    std::uint64_t checks_done() const;
    std::size_t jobs_waiting() const;

private:
    void run();
    // Runs `part` with mutex_ released and checking_ set, whatever it
    // throws; true when it succeeded. `lock` holds mutex_ before and after.
    bool run_unlocked(const char* what, const std::function<bool()>& part) REQUIRES(mutex_);
    // Under mutex_: asks for a check now unless one runs or the back-off
    // holds; the check to wait for, none when there is none.
    std::optional<std::uint64_t> ask_for_check(std::chrono::system_clock::time_point now) REQUIRES(mutex_);
    // Under mutex_.
    bool reached(const Wait& wait) const REQUIRES(mutex_);

    const KeeperTimes times_;
    const bool can_fetch_;
    const bool has_nightly_;
    const Check check_;
    const std::function<void()> nightly_;
    const Diagnostics diagnostics_;

    mutable Mutex mutex_;
    std::condition_variable_any changed_;
    bool started_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool requested_ GUARDED_BY(mutex_) = false;  // a check asked for now
    bool checking_ GUARDED_BY(mutex_) = false;
    std::uint64_t checks_done_ GUARDED_BY(mutex_) = 0;
    std::uint64_t ytdlp_parts_done_ GUARDED_BY(mutex_) = 0;
    std::size_t jobs_waiting_ GUARDED_BY(mutex_) = 0;
    bool nightly_requested_ GUARDED_BY(mutex_) = false;
    std::uint64_t nightly_checks_done_ GUARDED_BY(mutex_) = 0;
    std::optional<std::chrono::system_clock::time_point> last_nightly_check_ GUARDED_BY(mutex_);
    std::optional<std::chrono::system_clock::time_point> last_success_ GUARDED_BY(mutex_);
    // Guarded by mutex_: after a failed check, no check is asked for before this.
    std::optional<std::chrono::system_clock::time_point> backing_off_until_;
    std::thread thread_;
};

}  // namespace kaldri

#include "tool_schedule.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace kaldri {
namespace {

using std::chrono::system_clock;

system_clock::duration on_the_wall_clock(std::chrono::milliseconds time) {
    return std::chrono::duration_cast<system_clock::duration>(time);
}

}  // namespace

ToolSchedule::ToolSchedule(KeeperTimes times, bool can_fetch, bool has_nightly, Check check,
                           std::function<void()> nightly, Diagnostics diagnostics)
    : times_(times), can_fetch_(can_fetch), has_nightly_(has_nightly), check_(std::move(check)),
      nightly_(std::move(nightly)), diagnostics_(std::move(diagnostics)) {}

ToolSchedule::~ToolSchedule() {
    {
        const MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ToolSchedule::start() {
    const MutexLock lock(mutex_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

std::uint64_t ToolSchedule::checks_done() const {
    const MutexLock lock(mutex_);
    return checks_done_;
}

std::size_t ToolSchedule::jobs_waiting() const {
    const MutexLock lock(mutex_);
    return jobs_waiting_;
}

void ToolSchedule::run() {
    MutexLock lock(mutex_);
    // The wall clock, so a computer that slept a day checks when it wakes.
    auto next = system_clock::now() + on_the_wall_clock(times_.first_check_delay);
    auto retry = on_the_wall_clock(times_.first_retry);
    const auto interval = on_the_wall_clock(times_.check_interval);
    while (!stopping_) {
        changed_.wait_until(lock, next,
                            [&]() REQUIRES(mutex_) { return stopping_ || requested_ || nightly_requested_; });
        if (stopping_) break;
        if (nightly_requested_) {
            nightly_requested_ = false;
            run_unlocked("the nightly check", [this] {
                nightly_();
                return true;
            });
            ++nightly_checks_done_;
            last_nightly_check_ = system_clock::now();
            changed_.notify_all();
            continue;
        }
        if (!requested_ && system_clock::now() < next) continue;
        requested_ = false;
        const bool succeeded = run_unlocked("the tool check", [this] {
            return check_([this] {
                {
                    const MutexLock part_lock(mutex_);
                    ytdlp_parts_done_ = checks_done_ + 1;
                }
                changed_.notify_all();
            });
        });
        ++checks_done_;
        // A check that threw before its yt-dlp part ended has ended it too.
        ytdlp_parts_done_ = checks_done_;
        const auto now = system_clock::now();
        if (succeeded) {
            last_success_ = now;
            backing_off_until_.reset();
            retry = on_the_wall_clock(times_.first_retry);
            next = now + interval;
        } else {
            next = now + retry;
            backing_off_until_ = next;
            retry = std::min(retry * 2, interval);
        }
        changed_.notify_all();
    }
}

bool ToolSchedule::run_unlocked(const char* what, const std::function<bool()>& part) {
    checking_ = true;
    mutex_.unlock();
    bool succeeded = false;
    // Whatever one check throws, the checks go on: this thread ending would
    // end the helper.
    try {
        succeeded = part();
    } catch (const std::exception& e) {
        diagnostics_(std::string(what) + " failed: " + e.what());
    } catch (...) {
        diagnostics_(std::string(what) + " failed");
    }
    mutex_.lock();
    checking_ = false;
    return succeeded;
}

std::optional<std::uint64_t> ToolSchedule::ask_for_check(system_clock::time_point now) {
    if (!can_fetch_ || !started_ || stopping_) return std::nullopt;
    // One check at a time: the one that runs is the answer.
    if (checking_) return checks_done_ + 1;
    // After a failure, whoever asks waits for the back-off like the timer.
    if (backing_off_until_ && now < *backing_off_until_) return std::nullopt;
    requested_ = true;
    changed_.notify_all();
    return checks_done_ + 1;
}

std::optional<ToolSchedule::Wait> ToolSchedule::first_check_for(bool waited) {
    const MutexLock lock(mutex_);
    // The first, or the one that runs as the job comes; never the retries
    // after it.
    const bool first_pending = checks_done_ == 0 || checking_ || requested_;
    if (waited || !first_pending) return std::nullopt;
    const auto target = ask_for_check(system_clock::now());
    if (!target) return std::nullopt;
    return Wait{Milestone::ytdlp_part, *target};
}

std::optional<ToolSchedule::Wait> ToolSchedule::check_unless_fresh(bool only_when_idle) {
    const MutexLock lock(mutex_);
    const auto now = system_clock::now();
    const bool fresh = (!only_when_idle || !checking_) && last_success_ && now - *last_success_ < times_.recheck_gap;
    if (fresh) return std::nullopt;
    const auto target = ask_for_check(now);
    if (!target) return std::nullopt;
    return Wait{Milestone::check, *target};
}

std::optional<ToolSchedule::Wait> ToolSchedule::nightly_unless_recent() {
    const MutexLock lock(mutex_);
    const auto now = system_clock::now();
    const bool recent = last_nightly_check_ && now - *last_nightly_check_ < times_.recheck_gap;
    if (!has_nightly_ || !can_fetch_ || !started_ || stopping_ || recent) return std::nullopt;
    // After the one that may run now, so that it sees this failure.
    nightly_requested_ = true;
    changed_.notify_all();
    return Wait{Milestone::nightly_check, nightly_checks_done_ + 1};
}

bool ToolSchedule::reached(const Wait& wait) const {
    switch (wait.milestone) {
        case Milestone::ytdlp_part: return ytdlp_parts_done_ >= wait.count;
        case Milestone::check: return checks_done_ >= wait.count;
        case Milestone::nightly_check: return nightly_checks_done_ >= wait.count;
    }
    return true;
}

void ToolSchedule::wait(const Wait& wait, JobTicket& job) {
    // The ticket calls its waker under the waker's own lock, which is never
    // taken while ours is held: the order is always the waker's, then ours.
    const auto woken = std::make_shared<std::atomic<bool>>(false);
    job.set_waker([this, woken] {
        woken->store(true);
        const MutexLock wake_lock(mutex_);
        changed_.notify_all();
    });
    struct ClearWaker {
        JobTicket& job;
        ~ClearWaker() { job.set_waker({}); }
    } clear{job};
    // A cancel that came before the waker was set wakes nobody.
    if (job.cancel_reason() != CancelReason::none) return;
    MutexLock lock(mutex_);
    ++jobs_waiting_;
    changed_.wait(lock, [&]() REQUIRES(mutex_) { return woken->load() || stopping_ || reached(wait); });
    --jobs_waiting_;
}

}  // namespace kaldri

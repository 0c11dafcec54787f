/*
 * Holds one job's state, byte counts and cancel mark under one mutex, so that the job's thread, a
 * cancelling thread and readers of the progress agree on what came first. A step changes the
 * progress under the lock, copies it, and tells the observer after the lock is released; an
 * observer may therefore call back into the ticket. Cancelling only marks and wakes: the job ends
 * when its own thread next meets the mark.
 */
#include "job_ticket.h"

#include <algorithm>

namespace kaldri {

JobTicket::JobTicket(std::string job_id, std::uint64_t serial, Observer on_change)
    : job_id_(std::move(job_id)), serial_(serial), on_change_(std::move(on_change)) {
    progress_.serial = serial_;
    progress_.job_id = job_id_;
}

JobProgress JobTicket::progress() const {
    const MutexLock lock(mutex_);
    return progress_;
}

void JobTicket::begin_download() { begin(JobState::downloading); }

void JobTicket::begin_upload() { begin(JobState::uploading); }

void JobTicket::begin_preparing(std::string tool) { begin(JobState::preparing, std::move(tool)); }

// The cancel mark is checked under the lock that changes the state, so a cancel either stops this
// step or finds the new state. Counts restart, as each phase has its own bytes.
void JobTicket::begin(JobState state, std::string tool) {
    JobProgress now;
    {
        const MutexLock lock(mutex_);
        if (cancelled_ != CancelReason::none) {
            throw JobCancelled(cancelled_);
        }
        // The end is final: no step leads back from it.
        if (progress_.state == JobState::finished) return;
        progress_.state = state;
        progress_.done_bytes = 0;
        progress_.total_bytes.reset();
        progress_.tool = std::move(tool);
        now = progress_;
        // Counts as a telling: reports within REPORT_INTERVAL of this step are stored but not
        // told, unless one completes the phase.
        last_told_ = std::chrono::steady_clock::now();
    }
    tell(now);
}

void JobTicket::report(std::uint64_t done, std::optional<std::uint64_t> total) {
    JobProgress now;
    {
        const MutexLock lock(mutex_);
        if (progress_.state != JobState::downloading && progress_.state != JobState::uploading) return;
        if (!take_counts(done, total)) return;
        now = progress_;
    }
    tell(now);
}

void JobTicket::report_preparing(const std::string& tool, std::uint64_t done, std::optional<std::uint64_t> total) {
    JobProgress now;
    {
        const MutexLock lock(mutex_);
        if (progress_.state != JobState::preparing) return;
        if (progress_.tool != tool) {
            // Another tool's fetch: its own counts from nothing.
            progress_.tool = tool;
            progress_.done_bytes = 0;
            progress_.total_bytes.reset();
            // Back to the clock's epoch, so that the last tool's telling does not hold back this
            // one's first counts.
            last_told_ = {};
        }
        if (!take_counts(done, total)) return;
        now = progress_;
    }
    tell(now);
}

// Needs mutex_ held; returns whether to tell the observer, but stores the counts either way, so
// progress() stays current. Counts never fall within a phase nor pass a known total: with 300 of
// 400 held, a report of 250 leaves 300, and one of 500 gives 400, which is complete and told at
// once.
bool JobTicket::take_counts(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (total) progress_.total_bytes = total;
    progress_.done_bytes = std::max(progress_.done_bytes, done);
    if (progress_.total_bytes) progress_.done_bytes = std::min(progress_.done_bytes, *progress_.total_bytes);
    // libcurl reports every few kilobytes: those who watch need far fewer,
    // but always the one that completes the phase.
    const auto clock = std::chrono::steady_clock::now();
    const bool complete = progress_.total_bytes && progress_.done_bytes == *progress_.total_bytes;
    if (clock - last_told_ < REPORT_INTERVAL && !complete) return false;
    last_told_ = clock;
    return true;
}

bool JobTicket::mark_sent() {
    const MutexLock lock(mutex_);
    // Shares the mutex with cancel(), so one of them wins: a cancel that came first refuses the
    // mark, and once the mark is set an in_helper cancel is refused.
    if (cancelled_ != CancelReason::none) return false;
    sent_ = true;
    return true;
}

bool JobTicket::body_sent() const {
    const MutexLock lock(mutex_);
    return sent_;
}

void JobTicket::finish(std::optional<FailureReason> failure) {
    JobProgress now;
    {
        const MutexLock lock(mutex_);
        // The first outcome stands; a second call changes nothing and tells nobody.
        if (progress_.state == JobState::finished) return;
        progress_.state = JobState::finished;
        progress_.failure = failure;
        now = progress_;
    }
    tell(now);
}

void JobTicket::throw_if_cancelled() const {
    const MutexLock lock(mutex_);
    if (cancelled_ != CancelReason::none) throw JobCancelled(cancelled_);
}

CancelReason JobTicket::cancel_reason() const {
    const MutexLock lock(mutex_);
    return cancelled_;
}

std::optional<JobState> JobTicket::cancel(CancelReason reason) {
    JobState state;
    {
        const MutexLock lock(mutex_);
        if (progress_.state == JobState::finished || cancelled_ != CancelReason::none) return std::nullopt;
        if (sent_ && reason == CancelReason::in_helper) return std::nullopt;
        cancelled_ = reason;
        // Read together with the mark: if this says queued, begin() is sure to throw later and the
        // job cannot start.
        state = progress_.state;
    }
    // After the mark: whoever is woken sees it, and a child that starts from
    // now on is killed as it starts.
    {
        const MutexLock lock(waker_mutex_);
        // Called with waker_mutex_ held, so set_waker() waits out a wake in progress before it
        // replaces the function.
        if (waker_) waker_();
    }
    stopper_.stop();
    return state;
}

void JobTicket::set_waker(std::function<void()> wake) {
    const MutexLock lock(waker_mutex_);
    waker_ = std::move(wake);
}

void JobTicket::tell(const JobProgress& progress) const {
    if (on_change_) on_change_(progress);
}

}  // namespace kaldri

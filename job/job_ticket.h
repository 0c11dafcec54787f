#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "job_progress.h"
#include "mutex.h"

namespace kaldri {

// Who stopped a job.
enum class CancelReason {
    none,
    in_helper,  // the user, with the window's Cancel
    page_gone,  // the page closed its connection
};

// A job that was stopped before it finished. The job has written no line of
// its own for it: its run says what happened.
class JobCancelled : public std::runtime_error {
public:
    explicit JobCancelled(CancelReason reason) : std::runtime_error("job cancelled"), reason_(reason) {}
    CancelReason reason() const { return reason_; }

private:
    CancelReason reason_;
};

// One job from its arrival to its end: where it is, for those who watch it,
// and the one way to stop it. The job's own thread reports its steps; any
// thread may read its progress or cancel it.
class JobTicket {
public:
    // Told of every step of the running job, and of its progress at most
    // every REPORT_INTERVAL (and when a phase's bytes are all done), on the
    // job's thread, in order.
    using Observer = std::function<void(const JobProgress&)>;
    static constexpr std::chrono::milliseconds REPORT_INTERVAL{50};

    explicit JobTicket(std::string job_id, std::uint64_t serial = 0, Observer on_change = {});
    JobTicket(const JobTicket&) = delete;
    JobTicket& operator=(const JobTicket&) = delete;

    const std::string& job_id() const { return job_id_; }
    std::uint64_t serial() const { return serial_; }
    JobProgress progress() const;

    // The job's thread. Each step throws JobCancelled once the job has been
    // cancelled, so nothing new starts after a cancel; after finish() a step
    // changes nothing.
    void begin_download();
    void begin_upload();
    // The job waits while the helper gets `tool` ("yt-dlp", "deno") for it;
    // begin_download() again when it is there.
    void begin_preparing(std::string tool);
    // While preparing: how the fetch of `tool` goes, as report() takes it.
    void report_preparing(const std::string& tool, std::uint64_t done, std::optional<std::uint64_t> total);
    // Bytes of the current phase done and, when known, in all. A count past
    // the total is held at the total; a count that goes back is ignored.
    void report(std::uint64_t done, std::optional<std::uint64_t> total);
    // The upload's last byte is out: the server has the file, and the
    // window's Cancel comes too late (a page that leaves still ends the wait
    // for the server's answer). Decided under the ticket's lock against a
    // cancel: false when a cancel came first, and the upload must stop.
    bool mark_sent();
    bool body_sent() const;
    // The job is over, failed for `failure` if it did; a cancel from now on
    // comes too late and does nothing.
    void finish(std::optional<FailureReason> failure = std::nullopt);
    void throw_if_cancelled() const;
    CancelReason cancel_reason() const;

    // Any thread. Returns the state the job was in when this cancel took
    // effect, or nothing when it came too late (finished, or its upload sent
    // for a Cancel in the helper) or second.
    std::optional<JobState> cancel(CancelReason reason);

    // Hand it to the job's child processes: a cancel kills their groups.
    ChildStopper& child_stopper() { return stopper_; }

    // While set, a cancel calls `wake` so that whoever waits on the network
    // or for a tool can look at once. It runs under a lock of its own, which
    // guards nothing but the waker, so that once this returns no earlier
    // waker runs: set it empty before what it wakes goes away. It must be
    // quick and must not call back into the waker.
    void set_waker(std::function<void()> wake);

private:
    void begin(JobState state, std::string tool = {});
    // Under mutex_: takes the counts; true when those who watch should hear.
    bool take_counts(std::uint64_t done, std::optional<std::uint64_t> total) REQUIRES(mutex_);
    void tell(const JobProgress& progress) const;

    const std::string job_id_;
    const std::uint64_t serial_;
    const Observer on_change_;
    mutable Mutex mutex_;
    JobProgress progress_ GUARDED_BY(mutex_);
    std::chrono::steady_clock::time_point last_told_ GUARDED_BY(mutex_){};
    CancelReason cancelled_ GUARDED_BY(mutex_) = CancelReason::none;
    bool sent_ GUARDED_BY(mutex_) = false;
    // The waker's own lock, taken alone: a cancel calls the waker under it.
    Mutex waker_mutex_;
    std::function<void()> waker_ GUARDED_BY(waker_mutex_);
    ChildStopper stopper_;
};

}  // namespace kaldri

#pragma once

#include <cstdint>

#include "busy_jobs.h"
#include "job_progress.h"
#include "mutex.h"

namespace kaldri {

// Keeps the computer from idle sleep while a job runs (macOS: a power
// assertion that Activity Monitor and `pmset -g assertions` show), and lets
// it sleep again when the job ends. Elsewhere it does nothing: a desktop
// session there does not suspend a busy download by itself as often, and
// the job's time limits bound what a sleep costs.
//
// Told of every job's progress from the jobs' threads (the board's observer);
// safe to call from any thread.
class KeepAwake {
public:
    KeepAwake() = default;
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    void on_job(const JobProgress& progress);

private:
    void hold();
    void release();

    Mutex mutex_;
    BusyJobs busy_;
    bool held_ = false;
    std::uint32_t assertion_ = 0;  // macOS's IOPMAssertionID while held
};

}  // namespace kaldri

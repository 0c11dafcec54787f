#pragma once

#include <functional>

#include "busy_jobs.h"
#include "job_progress.h"
#include "mutex.h"

namespace kaldri {

// Holds back the relaunch that installs an update of the app while a job is
// at work: the user agreed to the update, and it installs once the last
// busy job ends, so that no page loses its answer to it.
//
// Told of every job's progress from the jobs' threads; asked from the UI
// thread. The held relaunch runs once, on the thread that ends the last busy
// job, with no lock held.
class UpdateGate {
public:
    // Holds `relaunch` and answers true while a job is at work; answers
    // false, holding nothing, when none is (the caller relaunches now). A
    // later ask replaces a relaunch still held.
    bool postpone(std::function<void()> relaunch);

    void on_job(const JobProgress& progress);

private:
    Mutex mutex_;
    BusyJobs busy_ GUARDED_BY(mutex_);
    bool any_busy_ GUARDED_BY(mutex_) = false;
    std::function<void()> held_ GUARDED_BY(mutex_);
};

}  // namespace kaldri

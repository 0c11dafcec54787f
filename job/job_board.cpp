#include "job_board.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kaldri {

std::shared_ptr<JobRun> JobBoard::arrive(DownloadRequest request) {
    tell_dropped_count();
    std::shared_ptr<JobRun> run;
    {
        const MutexLock lock(mutex_);
        run =
            std::make_shared<JobRun>(*this, activity_, remove_folder_, std::move(request), ++last_serial_, on_change_);
        runs_.push_back(run);
    }
    waiting_changed();
    return run;
}

void JobBoard::remove(const JobRun& run) {
    {
        const MutexLock lock(mutex_);
        std::erase_if(runs_, [&](const auto& held) { return held.get() == &run; });
    }
    waiting_changed();
}

std::vector<WaitingJob> JobBoard::waiting() const {
    std::vector<WaitingJob> waiting;
    const MutexLock lock(mutex_);
    for (const auto& run : runs_) {
        if (run->ticket().progress().state != JobState::queued) continue;
        waiting.push_back({run->ticket().serial(), run->request().jobId, run->request().youtubeUrl});
    }
    return waiting;
}

void JobBoard::tell_dropped(const std::string& line) {
    {
        const MutexLock lock(dropped_mutex_);
        if (dropped_told_) {
            ++dropped_untold_;
            return;
        }
        dropped_told_ = true;
    }
    activity_.log(line);
}

void JobBoard::tell_dropped_count() noexcept {
    std::uint64_t untold = 0;
    {
        const MutexLock lock(dropped_mutex_);
        untold = std::exchange(dropped_untold_, 0);
        dropped_told_ = false;
    }
    if (untold == 0) return;
    // Also told as a job ends, where nothing may throw.
    try {
        activity_.log(std::to_string(untold) + (untold == 1 ? " more waiting job" : " more waiting jobs") +
                      " | Page went away - dropped before it started");
    } catch (...) {
        // The log is where it would be said: nowhere is left to say it.
    }
}

void JobBoard::waiting_changed() const noexcept {
    if (!on_waiting_) return;
    // Called as a job leaves, from its run's end: a list that cannot be told
    // must not end the job's thread, nor keep the job from its answer.
    try {
        const MutexLock telling(telling_mutex_);
        on_waiting_(waiting());
    } catch (const std::exception& e) {
        warn_untold(e.what());
    } catch (...) {
        warn_untold("unknown error");
    }
}

void JobBoard::warn_untold(const char* why) const noexcept {
    try {
        activity_.log(std::string("[WARN] The list of waiting jobs could not be shown: ") + why);
    } catch (...) {
        // Nowhere left to say it; the next change tells the whole list again.
    }
}

std::optional<JobProgress> JobBoard::find(std::string_view job_id) const {
    const MutexLock lock(mutex_);
    for (const auto& run : runs_) {
        if (run->ticket().job_id() != job_id) continue;
        // A job that has just ended is on its way off the board.
        JobProgress progress = run->ticket().progress();
        if (progress.state != JobState::finished) return progress;
    }
    return std::nullopt;
}

std::optional<JobState> JobBoard::cancel(std::uint64_t serial, CancelReason reason) {
    std::shared_ptr<JobRun> found;
    {
        const MutexLock lock(mutex_);
        const auto it =
            std::find_if(runs_.begin(), runs_.end(), [&](const auto& run) { return run->ticket().serial() == serial; });
        if (it != runs_.end()) found = *it;
    }
    // Outside the lock: a dropped job leaves the board as it is cancelled.
    return found ? found->cancel(reason) : std::nullopt;
}

}  // namespace kaldri

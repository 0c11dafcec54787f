/*
 * Passes the news of each fetch to the jobs listed for that tool and to one observer. tell()
 * updates the shared state and picks its listeners under mutex_, then calls them holding only
 * telling_mutex_. A Listing takes both locks to remove its job, so the raw job pointers stay good
 * during a telling.
 */
#include "tool_progress.h"

#include <algorithm>

namespace kaldri {

void ToolProgress::tell(Tool tool, const std::optional<ToolFetchProgress>& progress) {
    const auto now = std::chrono::steady_clock::now();
    const MutexLock telling(telling_mutex_);
    std::vector<JobTicket*> waiting;
    std::optional<ToolFetchProgress> shown;
    {
        const MutexLock lock(mutex_);
        if (progress) {
            const bool whole = progress->total_bytes && progress->done_bytes >= *progress->total_bytes;
            auto& last = last_told_[tool];
            // A count of 0 and a complete one pass whatever the time. With an interval of 500 ms
            // and news told at 1000, news at 1300 is dropped entirely, and news at 1500 is told.
            if (!whole && progress->done_bytes > 0 && now - last < interval_) return;
            last = now;
            fetches_[tool] = *progress;
            for (const auto& [job, wanted] : listed_) {
                if (wanted == tool) waiting.push_back(job);
            }
        } else {
            fetches_.erase(tool);
            // Forgetting the time lets the tool's next fetch be told at once.
            last_told_.erase(tool);
        }
        const auto ytdlp = fetches_.find(Tool::ytdlp);
        if (ytdlp != fetches_.end()) {
            shown = ytdlp->second;
        } else if (!fetches_.empty()) {
            shown = fetches_.begin()->second;
        }
    }
    // Each listed job stays until its listing ends, which waits for this.
    if (progress) {
        for (JobTicket* job : waiting) {
            job->report_preparing(row_of(tool).job_name, progress->done_bytes, progress->total_bytes);
        }
    }
    // This may show another tool's fetch than the one just told. telling_mutex_ is still held, so
    // an observer that calls tell() would deadlock.
    if (observer_) observer_(shown);
}

ToolProgress::Listing ToolProgress::enlist(JobTicket& job, Tool tool) {
    const MutexLock lock(mutex_);
    listed_.emplace_back(&job, tool);
    return {*this, job};
}

ToolProgress::Listing::~Listing() {
    // A moved-from listing has no progress_ and must leave the entry to its new owner.
    if (!progress_) return;
    const MutexLock telling(progress_->telling_mutex_);
    const MutexLock lock(progress_->mutex_);
    // Entries are matched by job alone, so one listing's end removes all of that job's entries.
    std::erase_if(progress_->listed_, [this](const auto& listed) { return listed.first == job_; });
}

}  // namespace kaldri

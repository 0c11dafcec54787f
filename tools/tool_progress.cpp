#include "tool_progress.h"

#include <algorithm>

#include "ascii_case.h"

namespace kaldri {

void ToolProgress::tell(Tool tool, const std::optional<ToolFetchProgress>& progress) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    if (progress) {
        const bool whole = progress->total_bytes && progress->done_bytes >= *progress->total_bytes;
        auto& last = last_told_[tool];
        if (!whole && progress->done_bytes > 0 && now - last < interval_) return;
        last = now;
        fetches_[tool] = *progress;
        const std::string name = ascii_lower(progress->tool);
        for (const auto& [job, wanted] : listed_) {
            if (wanted == name) job->report_preparing(name, progress->done_bytes, progress->total_bytes);
        }
    } else {
        fetches_.erase(tool);
        last_told_.erase(tool);
    }
    if (!observer_) return;
    const auto ytdlp = fetches_.find(Tool::ytdlp);
    if (ytdlp != fetches_.end()) {
        observer_(ytdlp->second);
    } else {
        observer_(fetches_.empty() ? std::nullopt : std::optional(fetches_.begin()->second));
    }
}

ToolProgress::Listing ToolProgress::enlist(JobTicket& job, std::string tool) {
    const std::lock_guard lock(mutex_);
    listed_.emplace_back(&job, std::move(tool));
    return {*this, job};
}

ToolProgress::Listing::~Listing() {
    if (!progress_) return;
    const std::lock_guard lock(progress_->mutex_);
    std::erase_if(progress_->listed_, [this](const auto& listed) { return listed.first == job_; });
}

}  // namespace kaldri

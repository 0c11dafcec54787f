#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job_ticket.h"
#include "tool_fetch_progress.h"
#include "tool_table.h"

namespace kaldri {

// How the fetches of the tools go, told to the window and to the jobs that
// wait for a tool. Each fetch is told at most every `interval`, and always
// when its bytes are all there or it is over. Any thread.
class ToolProgress {
public:
    using Observer = std::function<void(const std::optional<ToolFetchProgress>&)>;

    explicit ToolProgress(std::chrono::milliseconds interval) : interval_(interval) {}

    // Told of the fetch to show, or of none once all are over; on the
    // fetching thread. The window shows one fetch: yt-dlp's, which jobs wait
    // for, before Deno's. Set before the first fetch.
    void set_observer(Observer observer) { observer_ = std::move(observer); }

    // How the fetch of `tool` goes, or that it is over.
    void tell(Tool tool, const std::optional<ToolFetchProgress>& progress);

    // While the returned handle lives, `job` hears how the fetch of `tool`
    // ("yt-dlp", "deno") goes.
    class Listing;
    [[nodiscard]] Listing enlist(JobTicket& job, std::string tool);

    class Listing {
    public:
        Listing(ToolProgress& progress, JobTicket& job) : progress_(&progress), job_(&job) {}
        Listing(Listing&& other) noexcept : progress_(std::exchange(other.progress_, nullptr)), job_(other.job_) {}
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;
        Listing& operator=(Listing&&) = delete;
        ~Listing();

    private:
        ToolProgress* progress_;
        JobTicket* job_;
    };

private:
    const std::chrono::milliseconds interval_;
    Observer observer_;
    // Taken before a ticket's lock; never while a keeper's lock is held.
    std::mutex mutex_;
    std::map<Tool, ToolFetchProgress> fetches_;                        // guarded by mutex_
    std::map<Tool, std::chrono::steady_clock::time_point> last_told_;  // guarded by mutex_
    std::vector<std::pair<JobTicket*, std::string>> listed_;           // guarded by mutex_: each with its tool
};

}  // namespace kaldri

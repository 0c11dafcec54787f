#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "job_ticket.h"
#include "mutex.h"
#include "tool_fetch_progress.h"
#include "tool_table.h"

namespace kaldri {

// How the fetches of the tools go, told to the window and to the jobs that
// wait for a tool. Each fetch is told at most every `interval`, and always
// when its bytes are all there or it is over. Any thread.
class ToolProgress {
public:
    using Observer = std::function<void(const std::optional<ToolFetchProgress>&)>;

    // `observer` hears of the fetch to show, or of none once all are over,
    // on the fetching thread; it may be empty. The window shows one fetch:
    // yt-dlp's, which jobs wait for, before Deno's.
    ToolProgress(std::chrono::milliseconds interval, Observer observer)
        : interval_(interval), observer_(std::move(observer)) {}

    // How the fetch of `tool` goes, or that it is over. Those who hear it
    // hear it in the order told, and under no lock of the state below.
    void tell(Tool tool, const std::optional<ToolFetchProgress>& progress);

    // While the returned handle lives, `job` hears how the fetch of `tool`
    // goes.
    class Listing;
    [[nodiscard]] Listing enlist(JobTicket& job, Tool tool);

    class Listing {
    public:
        Listing(ToolProgress& progress, JobTicket& job) : progress_(&progress), job_(&job) {}
        Listing(Listing&& other) noexcept : progress_(std::exchange(other.progress_, nullptr)), job_(other.job_) {}
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;
        Listing& operator=(Listing&&) = delete;
        // Waits for a telling that may still reach the job.
        ~Listing();

    private:
        ToolProgress* progress_;
        JobTicket* job_;
    };

private:
    const std::chrono::milliseconds interval_;
    const Observer observer_;
    // Held from taking a fetch's news to telling it, so that news is told in
    // the order taken and a job's listing never ends while it is told.
    // Taken before mutex_ and before a ticket's lock; never while a keeper's
    // lock is held.
    Mutex telling_mutex_;
    Mutex mutex_;
    std::map<Tool, ToolFetchProgress> fetches_ GUARDED_BY(mutex_);
    std::map<Tool, std::chrono::steady_clock::time_point> last_told_ GUARDED_BY(mutex_);
    std::vector<std::pair<JobTicket*, Tool>> listed_ GUARDED_BY(mutex_);  // each with its tool
};

}  // namespace kaldri

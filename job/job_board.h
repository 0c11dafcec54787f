#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "download_request.h"
#include "job_run.h"
#include "job_ticket.h"
#include "mutex.h"
#include "private_temp_dir.h"

namespace kaldri {

// Those who watch the board (the window); either may be empty.
struct BoardWatchers {
    using WaitingObserver = std::function<void(std::vector<WaitingJob>)>;
    // Told of every step of the job that runs, on that job's thread.
    JobTicket::Observer on_change = {};
    // Told of the jobs that wait, in order, whenever one arrives, starts or
    // leaves; on the thread that changed them, one call at a time, the
    // newest last.
    WaitingObserver on_waiting = {};
};

// The jobs that have arrived and are not over, in the order they arrived:
// the one that runs, and the ones that wait for it. Any thread may use it.
class JobBoard {
public:
    // Removes a job's folder when its run ends; throws what stays behind.
    using FolderRemover = std::function<void(PrivateTempDir& folder)>;
    using WaitingObserver = BoardWatchers::WaitingObserver;

    explicit JobBoard(
        const ActivityLog& activity, BoardWatchers watchers = {},
        FolderRemover remove_folder = [](PrivateTempDir& folder) { folder.remove(); })
        : activity_(activity), remove_folder_(std::move(remove_folder)), on_change_(std::move(watchers.on_change)),
          on_waiting_(std::move(watchers.on_waiting)) {}
    JobBoard(const JobBoard&) = delete;
    JobBoard& operator=(const JobBoard&) = delete;

    // A job that has just arrived: queued behind the others, on the board
    // until its run leaves it.
    std::shared_ptr<JobRun> arrive(DownloadRequest request);

    // The jobs that have not started, in the order they arrived.
    std::vector<WaitingJob> waiting() const;

    // The first job on the board with this id.
    std::optional<JobProgress> find(std::string_view job_id) const;

    // Cancels the job with this serial if it is still on the board; a serial
    // names one job only, so a late cancel never reaches the next. The
    // window's Cancel is `CancelReason::in_helper`.
    std::optional<JobState> cancel(std::uint64_t serial, CancelReason reason);

private:
    friend class JobRun;
    void remove(const JobRun& run);
    // A waiting job whose page left: the first of a burst says so in its own
    // line, the rest are counted, and the count is one line at the next
    // arrival, start or end (500 pages that close at once must not push
    // everything else out of the log).
    void tell_dropped(const std::string& line);
    void tell_dropped_count() noexcept;
    // A job arrived, started or left: those who watch the waiting hear.
    void waiting_changed() const noexcept;
    void warn_untold(const char* why) const noexcept;

    const ActivityLog& activity_;
    const FolderRemover remove_folder_;
    const JobTicket::Observer on_change_;
    const WaitingObserver on_waiting_;
    // Held from reading the list to telling it, so that lists are told in
    // the order they were read.
    mutable Mutex telling_mutex_;
    mutable Mutex mutex_;
    std::vector<std::shared_ptr<JobRun>> runs_ GUARDED_BY(mutex_);
    std::uint64_t last_serial_ GUARDED_BY(mutex_) = 0;
    Mutex dropped_mutex_;
    bool dropped_told_ GUARDED_BY(dropped_mutex_) = false;         // the burst's first line is written
    std::uint64_t dropped_untold_ GUARDED_BY(dropped_mutex_) = 0;  // the rest of the burst
};

}  // namespace kaldri

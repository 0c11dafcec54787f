#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "activity_log.h"
#include "download_request.h"
#include "job_outcome.h"
#include "job_ticket.h"

namespace kaldri {

class JobBoard;
class PrivateTempDir;

// The job itself, in the private folder its run made for it: reports to the
// ticket, returns JobDone, or throws JobFailure (or JobCancelled, from its
// ticket). It writes its middle lines; the run writes the first and the last.
using JobFunction = std::function<JobDone(const DownloadRequest&, JobTicket&, const std::filesystem::path& folder)>;

// One job's life, from its arrival to its end, and the one owner of it: it is
// on the board from the start and leaves it once; it owns the ticket, the
// job's temporary folder, its first line and its one end line. Cancel, a page
// that leaves, a job dropped before it starts and the normal end all pass
// through it. Made by JobBoard::arrive().
class JobRun {
public:
    static constexpr const char* CANCELLED_DETAIL = "Cancelled in the helper";

    JobRun(JobBoard& board, const ActivityLog& activity, std::function<void(PrivateTempDir&)> remove_folder,
           DownloadRequest request, std::uint64_t serial, JobTicket::Observer on_change);
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    const JobTicket& ticket() const { return ticket_; }
    const DownloadRequest& request() const { return request_; }

    // In turn, at most once: runs `job` in a new private folder and removes
    // the folder, whatever happens. Returns JobDone or throws JobFailure,
    // after its one end line; a folder that stays is one [WARN] line more,
    // never another answer.
    JobDone run(const JobFunction& job);

    // Any thread. A waiting job is dropped at once with its line, and never
    // starts; a running one stops where it is and says so as it ends. Returns
    // the state the cancel found, or nothing when it came too late (the job
    // over, or its file sent for the window's Cancel, which says so) or
    // second.
    std::optional<JobState> cancel(CancelReason reason);

    // Its request will never run: off the board. Any thread, any number of
    // times.
    void leave();

private:
    JobDone run_steps(const JobFunction& job);
    JobFailure failure_of(const std::exception_ptr& caught) const;
    void remove_folder(PrivateTempDir& folder) const;

    JobBoard& board_;
    const ActivityLog& activity_;
    const std::function<void(PrivateTempDir&)> remove_folder_;
    const DownloadRequest request_;
    JobTicket ticket_;
    std::atomic<bool> on_board_{true};
};

// The activity line for a job that was stopped: it names the job and who
// stopped it, and whether it had started.
std::string cancelled_line(const std::string& job_id, CancelReason reason, bool started);

}  // namespace kaldri

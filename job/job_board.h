#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "job_ticket.h"

namespace kaldri {

// The jobs that have arrived and are not over, in the order they arrived:
// the one that runs, and the ones that wait for it. Any thread may use it.
class JobBoard {
public:
    JobBoard() = default;
    JobBoard(const JobBoard&) = delete;
    JobBoard& operator=(const JobBoard&) = delete;

    // Told of every step of the job that runs, on that job's thread. Set
    // before the service thread starts; only read afterwards.
    void set_observer(JobTicket::Observer on_change) { on_change_ = std::move(on_change); }

    // A job that has just arrived: queued behind the others.
    std::shared_ptr<JobTicket> add(std::string job_id);
    // The job is over; it is off the board before anyone hears of its end.
    void remove(const JobTicket& ticket);

    // The first job on the board with this id.
    std::optional<JobProgress> find(std::string_view job_id) const;

    // Cancels the job with this serial if it is still on the board; a serial
    // names one job only, so a late cancel never reaches the next.
    std::optional<JobState> cancel(std::uint64_t serial, CancelReason reason);

    // The window's Cancel: as cancel(), and when it comes after the job's
    // upload was sent, the one line that says it came too late. Any thread.
    void cancel_in_helper(std::uint64_t serial, const ActivityLog& activity);

private:
    std::shared_ptr<JobTicket> ticket(std::uint64_t serial) const;

    JobTicket::Observer on_change_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<JobTicket>> tickets_;  // guarded by mutex_
    std::uint64_t last_serial_ = 0;                    // guarded by mutex_
};

}  // namespace kaldri

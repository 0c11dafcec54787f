#include "job_board.h"

#include <algorithm>

namespace kaldri {

std::shared_ptr<JobTicket> JobBoard::add(std::string job_id) {
    const std::lock_guard lock(mutex_);
    auto ticket = std::make_shared<JobTicket>(std::move(job_id), ++last_serial_, on_change_);
    tickets_.push_back(ticket);
    return ticket;
}

void JobBoard::remove(const JobTicket& ticket) {
    const std::lock_guard lock(mutex_);
    std::erase_if(tickets_, [&](const auto& held) { return held.get() == &ticket; });
}

std::optional<JobProgress> JobBoard::find(std::string_view job_id) const {
    const std::lock_guard lock(mutex_);
    for (const auto& ticket : tickets_) {
        if (ticket->job_id() != job_id) continue;
        // A job that has just ended is on its way off the board.
        JobProgress progress = ticket->progress();
        if (progress.state != JobState::finished) return progress;
    }
    return std::nullopt;
}

std::optional<JobState> JobBoard::cancel(std::uint64_t serial, CancelReason reason) {
    std::shared_ptr<JobTicket> found;
    {
        const std::lock_guard lock(mutex_);
        const auto it = std::find_if(tickets_.begin(), tickets_.end(),
                                     [&](const auto& ticket) { return ticket->serial() == serial; });
        if (it == tickets_.end()) return std::nullopt;
        found = *it;
    }
    return found->cancel(reason);
}

}  // namespace kaldri

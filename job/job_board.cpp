#include "job_board.h"

#include <algorithm>

#include "utf8_text.h"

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

std::shared_ptr<JobTicket> JobBoard::ticket(std::uint64_t serial) const {
    const std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(tickets_.begin(), tickets_.end(), [&](const auto& ticket) { return ticket->serial() == serial; });
    return it == tickets_.end() ? nullptr : *it;
}

std::optional<JobState> JobBoard::cancel(std::uint64_t serial, CancelReason reason) {
    const auto found = ticket(serial);
    return found ? found->cancel(reason) : std::nullopt;
}

void JobBoard::cancel_in_helper(std::uint64_t serial, const ActivityLog& activity) {
    const auto found = ticket(serial);
    if (!found || found->cancel(CancelReason::in_helper) || !found->body_sent()) return;
    activity._log("Job " + cut_chars(found->job_id(), 8) +
                  "... | Cancel came too late: the file was sent, the server's answer stands");
}

}  // namespace kaldri

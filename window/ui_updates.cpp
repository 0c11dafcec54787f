#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include "helper_gui.h"

namespace kaldri {

void KALDRIHelperGUI::_append_log(std::string msg) {
    const std::lock_guard lock(posting_lock_);
    if (!root) return;  // Quit has taken the window away
    // Only the newest LOG_LINE_LIMIT messages can show: while the UI thread
    // waits for its refresh or lags behind, older ones are dropped in halves,
    // so a flood of requests costs bounded memory and constant time a line.
    if (pending_lines_.size() >= 2 * LOG_LINE_LIMIT) {
        pending_lines_.erase(pending_lines_.begin(), pending_lines_.begin() + LOG_LINE_LIMIT);
    }
    pending_lines_.push_back(std::move(msg));
    _post_updates_locked();
}

void KALDRIHelperGUI::_set_status(std::string title, std::string sub, std::string color) {
    const std::lock_guard lock(posting_lock_);
    if (!root) return;
    // One update for all three parts, so no one ever sees a new title over an
    // old subtitle or dot.
    pending_status_ = Status{std::move(title), std::move(sub), std::move(color)};
    _post_updates_locked();
}

void KALDRIHelperGUI::_set_job(JobProgress job) {
    const std::lock_guard lock(posting_lock_);
    if (!root) return;
    // Only the newest word on the job matters.
    pending_job_ = std::move(job);
    _post_updates_locked();
}

void KALDRIHelperGUI::_set_tool_fetch(std::optional<ToolFetchProgress> fetch) {
    const std::lock_guard lock(posting_lock_);
    if (!root) return;
    pending_fetch_ = std::move(fetch);
    _post_updates_locked();
}

void KALDRIHelperGUI::_post_updates_locked() {
    if (updates_posted_) return;
    updates_posted_ = true;
    // By name, through the UI loop: the timer may only be started on its
    // own thread.
    QMetaObject::invokeMethod(update_timer_, "start", Qt::QueuedConnection);
}

void KALDRIHelperGUI::_run_updates() {
    update_timer_->setInterval(0);
    const auto now = std::chrono::steady_clock::now();
    const auto lines_due = last_log_refresh_ + log_refresh_interval_;
    const auto job_due = last_job_refresh_ + JOB_REFRESH_INTERVAL;
    std::optional<Status> status;
    std::vector<std::string> lines;
    std::optional<JobProgress> job;
    std::optional<std::optional<ToolFetchProgress>> fetch;
    bool lines_wait = false;
    bool job_waits = false;
    {
        const std::lock_guard lock(posting_lock_);
        status.swap(pending_status_);
        if (now >= lines_due) {
            lines.swap(pending_lines_);
        } else {
            lines_wait = !pending_lines_.empty();
        }
        // A fetch's progress comes at the job's pace.
        if (now >= job_due) {
            job.swap(pending_job_);
            fetch.swap(pending_fetch_);
        } else {
            job_waits = pending_job_.has_value() || pending_fetch_.has_value();
        }
        // While lines or the job wait for their refresh, the timer below is
        // the one update on its way.
        updates_posted_ = lines_wait || job_waits;
    }
    if (status) _show_status(status->title, status->sub, status->color);
    if (fetch) _show_tool_fetch(*fetch);
    if (job) _show_job(*job, now);
    if (job || fetch) last_job_refresh_ = now;
    if (!lines.empty()) {
        last_log_refresh_ = now;
        _show_lines(lines);
    }
    if (lines_wait || job_waits) {
        auto due = lines_wait ? lines_due : job_due;
        if (job_waits) due = std::min(due, job_due);
        update_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    }
}

}  // namespace kaldri

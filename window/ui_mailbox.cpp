#include "ui_mailbox.h"

#include "failure_reason.h"

namespace kaldri {
namespace {

// An end the window has something to say about: a success, or a failure in
// words. A Cancel the user pressed needs none, and leaves what was said.
bool tells_how_it_went(const JobProgress& job) {
    return job.state == JobState::finished && (!job.failure || !facts_of(*job.failure).words.empty());
}

}  // namespace

UiMailbox::UiMailbox(std::size_t line_limit, std::function<void()> wake)
    : line_limit_(line_limit), wake_(std::move(wake)) {}

void UiMailbox::post_line(std::string line) {
    const MutexLock lock(mutex_);
    if (closed_) return;
    // Only the newest `line_limit_` lines can show: while the UI thread waits
    // for its refresh or lags behind, older ones are dropped in halves, so a
    // flood of requests costs bounded memory and constant time a line.
    auto& lines = pending_.lines;
    if (lines.size() >= 2 * line_limit_) lines.erase(lines.begin(), lines.begin() + line_limit_);
    lines.push_back(std::move(line));
    wake_locked();
}

void UiMailbox::post_status(StatusUpdate status) {
    const MutexLock lock(mutex_);
    if (closed_) return;
    // One update for all three parts, so no one ever sees a new title over an
    // old subtitle or dot.
    pending_.status = std::move(status);
    wake_locked();
}

void UiMailbox::post_notice(Notice which, std::string text) {
    const MutexLock lock(mutex_);
    if (closed_) return;
    pending_.notices.at(static_cast<std::size_t>(which)) = std::move(text);
    wake_locked();
}

void UiMailbox::post_job(JobProgress job) {
    const MutexLock lock(mutex_);
    if (closed_) return;
    // Only the newest word on the job matters for the card; below it, why the
    // last job failed stays though the next one starts before the window
    // looks.
    if (tells_how_it_went(job)) pending_.last_end = job;
    pending_.job = std::move(job);
    wake_locked();
}

void UiMailbox::post_fetch(std::optional<ToolFetchProgress> fetch) {
    const MutexLock lock(mutex_);
    if (closed_) return;
    pending_.fetch = std::move(fetch);
    wake_locked();
}

void UiMailbox::post_waiting(std::vector<WaitingJob> waiting) {
    const MutexLock lock(mutex_);
    if (closed_) return;
    pending_.waiting = std::move(waiting);
    wake_locked();
}

void UiMailbox::close() {
    const MutexLock lock(mutex_);
    closed_ = true;
    pending_ = {};
}

UiMailbox::Batch UiMailbox::take(bool lines_due, bool job_due) {
    Batch batch;
    const MutexLock lock(mutex_);
    batch.status.swap(pending_.status);
    batch.notices.swap(pending_.notices);
    if (lines_due) {
        batch.lines.swap(pending_.lines);
    } else {
        batch.lines_wait = !pending_.lines.empty();
    }
    // A fetch's progress and the waiting jobs come at the job's pace.
    if (job_due) {
        batch.job.swap(pending_.job);
        batch.last_end.swap(pending_.last_end);
        batch.fetch.swap(pending_.fetch);
        batch.waiting.swap(pending_.waiting);
    } else {
        batch.job_waits = pending_.job.has_value() || pending_.fetch.has_value() || pending_.waiting.has_value();
    }
    woken_ = batch.lines_wait || batch.job_waits;
    return batch;
}

void UiMailbox::wake_locked() {
    if (woken_) return;
    woken_ = true;
    wake_();
}

}  // namespace kaldri

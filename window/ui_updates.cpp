/*
 * Carries news from the helper's threads to the widgets. The setters only post to the mailbox;
 * run_updates, on the UI thread, takes what is due and hands it to the card and the log. Lines and
 * job news each have their own pace, and the update timer comes back for what had to wait.
 */
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include "helper_gui.h"
#include "log_view.h"
#include "status_card.h"

namespace kaldri {

void KALDRIHelperGUI::append_log(std::string msg) {
    // Echoed first: the next line moves the text away.
    if (echo_line_) echo_line_(msg);
    mailbox_.post_line(std::move(msg));
}

void KALDRIHelperGUI::set_status(std::string title, std::string sub, StatusState state) {
    mailbox_.post_status({std::move(title), std::move(sub), state});
}

void KALDRIHelperGUI::set_notice(Notice which, std::string text) { mailbox_.post_notice(which, std::move(text)); }

void KALDRIHelperGUI::set_job(JobProgress job) { mailbox_.post_job(std::move(job)); }

void KALDRIHelperGUI::set_tool_fetch(std::optional<ToolFetchProgress> fetch) { mailbox_.post_fetch(std::move(fetch)); }

void KALDRIHelperGUI::set_waiting(std::vector<WaitingJob> waiting) { mailbox_.post_waiting(std::move(waiting)); }

void KALDRIHelperGUI::run_updates() {
    // The start() below leaves its wait behind as the timer's interval; zero clears it.
    update_timer_->setInterval(0);
    const auto now = std::chrono::steady_clock::now();
    const auto lines_due = last_log_refresh_ + times_.log_refresh;
    const auto job_due = last_job_refresh_ + times_.job_refresh;
    const UiMailbox::Batch batch = mailbox_.take(now >= lines_due, now >= job_due);
    // Status and fetch go in before the job: if the job's word is its end, the card falls back at
    // once to the newest of them.
    if (batch.status) card_->show_status(*batch.status);
    for (std::size_t kind = 0; kind < NOTICE_KINDS; ++kind) {
        if (batch.notices[kind]) card_->show_notice(static_cast<Notice>(kind), *batch.notices[kind]);
    }
    if (batch.fetch) card_->show_tool_fetch(*batch.fetch);
    if (batch.last_end) card_->show_job_end(*batch.last_end);
    if (batch.job) card_->show_job(*batch.job, now);
    if (batch.waiting) card_->show_waiting(*batch.waiting);
    // An end needs no test here, since post_job never leaves one without a job.
    if (batch.job || batch.fetch || batch.waiting) last_job_refresh_ = now;
    if (!batch.lines.empty()) {
        last_log_refresh_ = now;
        log_->show_lines(batch.lines);
    }
    // While lines or the job wait for their refresh, this timer is the one
    // update on its way.
    if (batch.lines_wait || batch.job_waits) {
        auto due = batch.lines_wait ? lines_due : job_due;
        if (batch.job_waits) due = std::min(due, job_due);
        // Rounded up, so the timer does not fire just before the due time and find nothing ready.
        update_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    }
}

}  // namespace kaldri

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "job_progress.h"
#include "tool_fetch_progress.h"
#include "ui_mailbox.h"

class QLabel;
class QPushButton;

namespace kaldri {

class StatusDot;
class WaitingList;

// The card below the banner: a dot and two lines for the helper's state, the
// running job's progress or a tool's fetch, with the job's Cancel; below it
// the jobs that wait, and why the last job failed. UI thread only.
class StatusCard : public QWidget {
public:
    // Cancels the job with this serial, the running one or one that waits.
    using CancelJob = std::function<void(std::uint64_t serial)>;

    // `port` is only shown; `on_change` runs whenever what the card says
    // changed or its buttons did (the tray's tooltip follows it, and the
    // window's tab order).
    StatusCard(int port, CancelJob cancel_job, std::function<void()> on_change);

    void show_status(const StatusUpdate& status);
    // Below the card, what the user can do about what stops jobs; an empty
    // text takes that notice away.
    void show_notice(Notice which, const std::string& text);
    // The running job's progress; a finished one gives the card back to the
    // status.
    void show_job(const JobProgress& job, std::chrono::steady_clock::time_point now);
    // How a job ended, below the card: why it failed stays until a later job
    // succeeds, whatever starts meanwhile; an earlier job's end changes
    // nothing.
    void show_job_end(const JobProgress& job);
    void show_tool_fetch(const std::optional<ToolFetchProgress>& fetch);
    void show_waiting(const std::vector<WaitingJob>& waiting);

    // What the tray's tooltip says for the card: its title, the job's
    // progress, how many wait, and why the last job failed.
    QString tooltip() const;

    // What the keyboard reaches on the card, in the order it does: the
    // job's Cancel, then the waiting rows' Cancels.
    std::vector<QWidget*> focus_order() const;

    // Its parts, as a screen reader and the tests see them.
    const StatusDot& dot() const { return *dot_; }
    const QLabel& title() const { return *title_; }
    const QLabel& sub() const { return *sub_; }
    QPushButton& cancel_button() const { return *cancel_button_; }
    const QLabel& last_failure() const { return *last_failure_; }
    const QLabel& notices() const { return *notices_; }
    const WaitingList& waiting_list() const { return *waiting_list_; }

private:
    void show_card(const std::string& title, const std::string& sub, StatusState state);
    // The card with no job: a fetch in progress, else the status.
    void show_idle_card();
    void on_cancel();

    const CancelJob cancel_job_;
    const std::function<void()> on_change_;
    StatusDot* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* sub_ = nullptr;
    QPushButton* cancel_button_ = nullptr;  // shows while a job runs
    WaitingList* waiting_list_ = nullptr;
    QLabel* last_failure_ = nullptr;
    QLabel* notices_ = nullptr;
    std::array<std::string, NOTICE_KINDS> notice_texts_;

    // What the card says with no job running, and the job it shows, if any,
    // with where its phase started for the rate.
    StatusUpdate status_;
    struct ShownJob {
        std::uint64_t serial = 0;
        JobState state = JobState::queued;
        std::chrono::steady_clock::time_point phase_start;
        std::uint64_t phase_start_bytes = 0;
    };
    std::optional<ShownJob> shown_job_;
    std::uint64_t last_end_serial_ = 0;  // of the end shown below the card
    std::optional<ToolFetchProgress> shown_fetch_;
};

}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job_progress.h"
#include "tool_fetch_progress.h"
#include "ui_mailbox.h"

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace kaldri {

class WaitingList;

// The helper's window: a status card and an activity log, which any thread may
// update through set_status and append_log, and the controls that hide the
// window, bring it back and end the helper.
class KALDRIHelperGUI {
public:
    static constexpr const char* BG = "#0d1117";
    static constexpr const char* CARD = "#161b22";
    static constexpr const char* BORDER = "#21262d";
    static constexpr const char* ACCENT = "#58a6ff";
    static constexpr const char* GREEN = "#3fb950";
    static constexpr const char* RED = "#f85149";
    static constexpr const char* YELLOW = "#d29922";
    static constexpr const char* TEXT = "#e6edf3";
    static constexpr const char* MUTED = "#8b949e";
    static constexpr const char* LOG_FG = "#7ee787";
    static constexpr const char* BANNER = "#1c2d1e";

    static constexpr int LOG_LINE_LIMIT = 300;

    // Starts the service (its thread, its log hook) and returns at once. It is
    // called once, at the end of the constructor, when every area is built.
    using ServiceStarter = std::function<void(KALDRIHelperGUI&)>;

    // Ends the process with the status given; it does not return.
    using ExitFunction = std::function<void(int status)>;

    // Cancels the job with this serial, if it still runs; called on the UI
    // thread when the user presses Cancel.
    using CancelJob = std::function<void(std::uint64_t serial)>;

    // A running job's progress shows at most this often.
    static constexpr std::chrono::milliseconds JOB_REFRESH_INTERVAL{250};

    // A QApplication must exist. The port and version are only shown. The log
    // shows new lines at most once per `log_refresh_interval`; the first line
    // after a quiet spell shows at once.
    KALDRIHelperGUI(int port, std::string version, ServiceStarter start_service, ExitFunction exit_process,
                    std::chrono::milliseconds log_refresh_interval = std::chrono::milliseconds::zero(),
                    CancelJob cancel_job = {});
    ~KALDRIHelperGUI();
    KALDRIHelperGUI(const KALDRIHelperGUI&) = delete;
    KALDRIHelperGUI& operator=(const KALDRIHelperGUI&) = delete;

    // Finishes layout, places the window, shows it and runs the UI loop until it
    // ends; returns the loop's exit code.
    int run();

    // Shows the window again, whether hidden or minimized, and raises it;
    // place, size and focus stay as they are. UI thread only: run() binds it
    // to the macOS reopen event, and the shell to a second start elsewhere.
    void on_reopen();

    // Thread-safe: each posts one update to the UI loop and returns at once.
    // Updates run on the UI thread in the order posted, also those posted
    // before the loop starts.
    void append_log(std::string msg);
    void set_status(std::string title, std::string sub, StatusState state);
    // The running job's progress; a finished one gives the status card back
    // to the status set above.
    void set_job(JobProgress job);
    // A tool the helper fetches for itself, shown while no job runs; nothing
    // once the fetch is over.
    void set_tool_fetch(std::optional<ToolFetchProgress> fetch);
    // The jobs that wait behind the running one, newest list only.
    void set_waiting(std::vector<WaitingJob> waiting);

    // The window and its live widgets; touch them on the UI thread only.
    std::unique_ptr<QWidget> root;
    QLabel* dot = nullptr;
    QLabel* status_title = nullptr;
    QLabel* status_sub = nullptr;
    QPlainTextEdit* log_box = nullptr;
    QPushButton* cancel_button = nullptr;  // shows while a job runs
    WaitingList* waiting_list = nullptr;   // below the card: the jobs behind the running one
    QLabel* last_failure = nullptr;        // below the card: why the last job failed, until one succeeds
    QPushButton* hide_button = nullptr;
    QPushButton* quit_button = nullptr;
    // Only where the desktop has a system tray; the window owns it.
    QSystemTrayIcon* tray_icon = nullptr;

    // Adds the tray icon: the application's icon, the status title as its
    // tooltip, a click that brings the window back, and a menu with Show and
    // Quit. The constructor calls it where a tray is available, except on
    // macOS, where the Dock does all this.
    void add_tray_icon();

private:
    void build_ui();
    void build_header(QBoxLayout& areas);
    void build_banner(QBoxLayout& areas);
    void build_status_card(QBoxLayout& areas);
    void build_separator(QBoxLayout& areas);
    void build_log_area(QBoxLayout& areas);
    void build_footer(QBoxLayout& areas);
    void start_server();
    void on_close();
    void quit();
    void show_status(const StatusUpdate& status);
    void show_job(const JobProgress& job, std::chrono::steady_clock::time_point now);
    void show_card(const std::string& title, const std::string& sub, StatusState state);
    void show_waiting(const std::vector<WaitingJob>& waiting);
    // The tray's tooltip: the card's title, the job's progress, how many
    // wait, and why the last job failed.
    void update_tooltip();
    // Below the card: why the last job failed, or nothing once one succeeded.
    void show_last_failure(const std::optional<FailureReason>& failure);
    void show_tool_fetch(const std::optional<ToolFetchProgress>& fetch);
    // The card with no job: a fetch in progress, else the status.
    void show_idle_card();
    void on_cancel();
    void show_lines(const std::vector<std::string>& lines);
    void run_updates();

    int port_;
    std::string version_;
    ServiceStarter start_service_;
    ExitFunction exit_process_;
    CancelJob cancel_job_;

    // UI thread only: what the card says with no job running, and the job it
    // shows, if any, with where its phase started for the rate.
    StatusUpdate status_;
    struct ShownJob {
        std::uint64_t serial = 0;
        JobState state = JobState::queued;
        std::chrono::steady_clock::time_point phase_start;
        std::uint64_t phase_start_bytes = 0;
    };
    std::optional<ShownJob> shown_job_;
    std::optional<ToolFetchProgress> shown_fetch_;

    // The UI thread's own timer that runs the updates. Other threads only
    // start it, through the UI loop, so no object they build crosses over.
    QTimer* update_timer_ = nullptr;
    // Where other threads leave their updates; it wakes the timer above.
    UiMailbox mailbox_;

    // Laying out lines is the UI thread's costliest work: under a flood of
    // requests the log is refreshed at this pace, not once per burst. UI
    // thread only, as is the time of the last refresh.
    std::chrono::milliseconds log_refresh_interval_;
    std::chrono::steady_clock::time_point last_log_refresh_{};
    std::chrono::steady_clock::time_point last_job_refresh_{};
};

}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job_progress.h"
#include "login_start_switch.h"
#include "tool_fetch_progress.h"
#include "ui_mailbox.h"
#include "window_cue.h"

class QAction;
class QMenuBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace kaldri {

// How often the window shows what changes.
struct WindowTimes {
    // New log lines show at most once per this; the first line after a
    // quiet spell shows at once. Zero shows every line as it comes.
    std::chrono::milliseconds log_refresh{0};
    // A running job's progress, and the waiting list, at most this often.
    std::chrono::milliseconds job_refresh{250};
};

class LogView;
class StatusCard;

// The helper's window: a status card and an activity log (widgets of their
// own), which any thread may update through set_status, set_job and
// append_log, and the controls that hide the window, bring it back and end
// the helper.
class KALDRIHelperGUI {
public:
    // Starts the service (its thread, its log hook) and returns at once. It is
    // called once, at the end of the constructor, when every area is built.
    using ServiceStarter = std::function<void(KALDRIHelperGUI&)>;

    // Ends the process with the status given; it does not return.
    using ExitFunction = std::function<void(int status)>;

    // Cancels the job with this serial, if it still runs or waits; called on
    // the UI thread when the user presses a Cancel.
    using CancelJob = std::function<void(std::uint64_t serial)>;

    // Gets a copy of each log line as it is posted, on the poster's thread:
    // with no window to read them (headless), the lines go on elsewhere.
    using LineEcho = std::function<void(const std::string& line)>;

    // Asks the app's updater to look for an update now; called on the UI
    // thread from the menu's "Check for Updates…".
    using UpdateCheck = std::function<void()>;

    // A QApplication must exist. The port and version are only shown.
    // `login_start`, when set, is offered as the checkable "Start at login":
    // in the tray icon's menu, in the macOS app menu, and where neither is
    // there, in the activity log's own menu. `check_for_updates`, when set
    // (the Mac app's updater), is "Check for Updates…" in the macOS app menu.
    KALDRIHelperGUI(int port, std::string version, ServiceStarter start_service, ExitFunction exit_process,
                    WindowTimes times = {}, CancelJob cancel_job = {}, LineEcho echo_line = {},
                    LoginStartSwitch login_start = {}, UpdateCheck check_for_updates = {});
    ~KALDRIHelperGUI();
    KALDRIHelperGUI(const KALDRIHelperGUI&) = delete;
    KALDRIHelperGUI& operator=(const KALDRIHelperGUI&) = delete;

    // Finishes layout, places the window, shows it and runs the UI loop until it
    // ends; returns the loop's exit code.
    int run();

    // What `cue` asks of the window (showing_for): shown again, whether
    // hidden or minimized, and raised, place, size and focus as they were;
    // the app to the front for a cue the system did not activate it for.
    // UI thread only: run() binds the macOS activations and reopens to it,
    // the tray its clicks, and the shell the link and a second start.
    void bring_back(WindowCue cue);

    // Thread-safe: each posts one update to the UI loop and returns at once.
    // Updates run on the UI thread in the order posted, also those posted
    // before the loop starts.
    void append_log(std::string msg);
    void set_status(std::string title, std::string sub, StatusState state);
    // What the user can do about something that stops jobs, under the card
    // until it is mended; an empty text takes it away.
    void set_notice(Notice which, std::string text);
    // The running job's progress; a finished one gives the status card back
    // to the status set above.
    void set_job(JobProgress job);
    // A tool the helper fetches for itself, shown while no job runs; nothing
    // once the fetch is over.
    void set_tool_fetch(std::optional<ToolFetchProgress> fetch);
    // The jobs that wait behind the running one, newest list only.
    void set_waiting(std::vector<WaitingJob> waiting);

    // The window and its parts; UI thread only. The window is gone once Quit
    // has run; the tray icon is there only where the desktop has a tray.
    QWidget* window() const { return root_.get(); }
    const StatusCard& card() const { return *card_; }
    StatusCard& card() { return *card_; }
    const LogView& log_view() const { return *log_; }
    LogView& log_view() { return *log_; }
    QPushButton* hide_button() const { return hide_button_; }
    QPushButton* quit_button() const { return quit_button_; }
    QSystemTrayIcon* tray_icon() const { return tray_icon_; }
    // "Start at login", where it is offered; none otherwise.
    QAction* login_start_action() const { return login_start_action_; }

    // Adds the tray icon: the application's icon, the status title as its
    // tooltip, a click that brings the window back, and a menu with Show and
    // Quit. The constructor calls it where a tray is available, except on
    // macOS, where the Dock does all this.
    void add_tray_icon();

private:
    void build_ui();
    void on_close();
    void quit();
    void update_tooltip();
    // The keyboard's way through the window, as it reads on the screen.
    void order_focus();
    void run_updates();
    // The checkable "Start at login", owned by the window: turning it
    // fails aloud, in the log, and leaves it as it was.
    void make_login_start_action();
    // The check mark as the system has it now.
    void show_login_start();

    int port_;
    std::string version_;
    ServiceStarter start_service_;
    ExitFunction exit_process_;
    CancelJob cancel_job_;
    const LineEcho echo_line_;

    std::unique_ptr<QWidget> root_;
    StatusCard* card_ = nullptr;
    LogView* log_ = nullptr;
    QPushButton* hide_button_ = nullptr;
    QPushButton* quit_button_ = nullptr;
    QSystemTrayIcon* tray_icon_ = nullptr;  // the window owns it
    const LoginStartSwitch login_start_;
    const UpdateCheck check_for_updates_;
    QAction* login_start_action_ = nullptr;   // the window owns it
    std::unique_ptr<QMenuBar> app_menu_bar_;  // macOS: the application's menu

    // The UI thread's own timer that runs the updates. Other threads only
    // start it, through the UI loop, so no object they build crosses over.
    QTimer* update_timer_ = nullptr;
    // Where other threads leave their updates; it wakes the timer above.
    UiMailbox mailbox_;

    // Laying out lines is the UI thread's costliest work: under a flood of
    // requests the log is refreshed at its pace, not once per burst. The
    // times of the last refreshes are the UI thread's only.
    const WindowTimes times_;
    std::chrono::steady_clock::time_point last_log_refresh_{};
    std::chrono::steady_clock::time_point last_job_refresh_{};
};

}  // namespace kaldri

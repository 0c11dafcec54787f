// The helper's entry point: one helper per user, the window, and the helper
// behind it (shell/helper.h), made from the built-in settings; then the UI
// loop for the rest of the process's life.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMetaObject>

#include "constants.h"
#include "end_now.h"
#include "headless.h"
#include "helper.h"
#include "helper_config.h"
#include "helper_gui.h"
#include "helper_link.h"
#include "login_start.h"
#include "quit_signals.h"
#include "single_instance.h"
#include "system_log.h"
#include "unreachable_first.h"
#ifdef KALDRI_SPARKLE
#include <QTimer>

#include "mac_updates.h"
#include "update_gate.h"
#endif

int main(int argc, char** argv) {
    using namespace kaldri;

    // With no display to draw on (a server, a container, an ssh session, or
    // a display named that does not answer), Qt would abort; the helper then
    // runs headless and still serves the page, its window drawn nowhere.
    allow_headless_start();
    QApplication app(argc, argv);
    const bool headless = started_headless();
    if (headless) to_system_log("no display could be opened: running headless, with the window drawn nowhere");
    // Ties the window to its menu entry and icon on Linux desktops.
    QGuiApplication::setDesktopFileName(PACKAGE_NAME);
    QApplication::setWindowIcon(QIcon::fromTheme(PACKAGE_NAME));

    // A page's link to the helper: on Linux it is on the command line (the
    // menu entry's %u); macOS sends it as an event, also to the helper it
    // starts for it, so the watch is on before anything else happens.
    bool from_link = started_from_link(argc, argv);
    std::function<void()> on_link = [&from_link] { from_link = true; };
    LinkOpenWatch link_watch([&on_link] { on_link(); });
    app.installEventFilter(&link_watch);

    // Opened again while it runs: bring the running helper's window forward
    // and end, leaving the port alone. The Finder does this itself for the
    // same app, but not for a start from Terminal or a second copy.
    SingleInstance instance(default_instance_base());
    if (!instance.is_first()) {
        if (instance.ask_first_to_show(std::chrono::seconds(5), from_link)) return EXIT_SUCCESS;
        // Headless, a box would wait on a screen nobody sees.
        if (headless) {
            std::fprintf(stderr, "%s\n", qPrintable(unreachable_first_text(instance.lock_file())));
        } else {
            unreachable_first_box(instance.lock_file())->exec();
        }
        return EXIT_FAILURE;
    }

    const HelperConfig config = built_in_config();
    // Made once the window stands, and kept for the rest of the process:
    // main never returns (the helper ends through end_helper_now), so the
    // service's threads may use it to the last.
    std::optional<Helper> helper;
    // Headless, nobody sees the window's failure: the helper ends with a
    // failure status once its lines are out, so a service manager knows.
    ServiceFailed on_service_failed;
    if (headless) {
        on_service_failed = [] {
            QMetaObject::invokeMethod(
                qApp, [] { end_helper_now(EXIT_FAILURE); }, Qt::QueuedConnection);
        };
    }
#ifdef KALDRI_SPARKLE
    // The Mac app's updates: Sparkle's prompt, its relaunch held back while
    // a job is at work; the daily checks start with the UI loop.
    UpdateGate update_gate;
    MacUpdates updates(update_gate);
    QTimer::singleShot(0, [&updates] { updates.start(); });
    const Helper::JobObserver on_job = [&update_gate](const JobProgress& progress) { update_gate.on_job(progress); };
    const KALDRIHelperGUI::UpdateCheck check_for_updates = [&updates] { updates.check_now(); };
#else
    const Helper::JobObserver on_job;
    const KALDRIHelperGUI::UpdateCheck check_for_updates;
#endif
    const auto start_helper = [&config, &helper, &on_service_failed, &on_job](KALDRIHelperGUI& window) {
        helper.emplace(config, window, on_service_failed, on_job);
        helper->start();
    };
    // Pressed on the UI thread, once the helper runs.
    const auto cancel_job = [&helper](std::uint64_t serial) { helper->cancel(serial); };

    // Close and Hide only hide the window; Quit alone ends the helper.
    QApplication::setQuitOnLastWindowClosed(false);
    // Headless, the activity log goes to standard error too, where a service
    // manager keeps it.
    KALDRIHelperGUI::LineEcho echo_line;
    if (headless) echo_line = [](const std::string& line) { to_system_log(line); };
        // Off until the user turns it on; the entry starts this very program.
#ifdef __APPLE__
    const std::unique_ptr<LoginStart> login_start = std::make_unique<MacLoginStart>();
#else
    const auto autostart = autostart_folder();
    const std::unique_ptr<LoginStart> login_start =
        autostart ? std::make_unique<XdgLoginStart>(*autostart, QCoreApplication::applicationFilePath().toStdString())
                  : nullptr;
#endif
    LoginStartSwitch login_switch;
    if (login_start) {
        login_switch = {[&login_start] { return login_start->enabled(); },
                        [&login_start](bool on) { login_start->set(on); }};
    }
    KALDRIHelperGUI gui(PORT, VERSION, start_helper, end_helper_now, config.window, cancel_job, echo_line, login_switch,
                        check_for_updates);
    // Each link shows the window; the log says so, once for a flood.
    LinkLine link_line;
    const auto tell_link = [&link_line, &helper] {
        if (const auto line = link_line.on_link(std::chrono::steady_clock::now())) helper->log(*line);
    };
    if (from_link) tell_link();
    on_link = [&gui, tell_link] {
        gui.bring_back(WindowCue::link);
        tell_link();
    };
    instance.on_show_request([&gui] { gui.bring_back(WindowCue::second_start); });
    instance.on_link_request(tell_link);
    // Asked to end by a signal (the session ending, kill, Ctrl+C in a
    // terminal): end the loop, and the helper ends as Quit ends it.
    const QuitSignals quit_signals([] { QCoreApplication::exit(0); });
    const int status = gui.run();
    // run() ends the helper itself; should it return, the service thread must
    // not keep the process, nor run into destructors of what it still uses.
    end_helper_now(status);
}

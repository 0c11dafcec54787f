// The helper's entry point: wires the built-in settings into the service and
// the window, and runs the UI loop for the rest of the process's life.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include "activity_log.h"
#include "api_server.h"
#include "constants.h"
#include "curl_uploader.h"
#include "download_job.h"
#include "end_now.h"
#include "helper_gui.h"
#include "helper_link.h"
#include "job_board.h"
#include "keep_awake.h"
#include "open_files_limit.h"
#include "quit_signals.h"
#include "serve_until_stopped.h"
#include "service_thread.h"
#include "single_instance.h"
#include "stale_job_folders.h"
#include "system_log.h"
#include "unreachable_first.h"
#include "ytdlp_downloader.h"
#include "ytdlp_setup.h"

namespace {
constexpr std::chrono::seconds UPLOAD_TIMEOUT{300};
// A line after a quiet spell shows at once; in a flood of requests the log
// refreshes four times a second, which still reads as live and keeps the UI
// thread from spending a core on laying out lines nobody can read that fast.
constexpr std::chrono::milliseconds LOG_REFRESH_INTERVAL{250};
}  // namespace

namespace {
// With no display to draw on (a server, a container, an ssh session), Qt
// would abort; the helper then runs headless and still serves the page.
void run_headless_without_display() {
#ifndef __APPLE__
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return !value || !*value;
    };
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        kaldri::to_system_log("no display: running headless, with the window drawn nowhere");
    }
#endif
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kaldri;

    run_headless_without_display();
    QApplication app(argc, argv);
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
        unreachable_first_box(instance.lock_file())->exec();
        return EXIT_FAILURE;
    }

    // The service definition is complete before any window exists. It lives
    // until the process ends, so the service thread may use it to the last.
    static ActivityLog activity(local_now);
    // The listener's own diagnostics, and the tool checks', go where the
    // system's console keeps them.
    const ListenerDiagnostics to_stderr = [](const std::string& line) { to_system_log(line); };
    static const YtDlpSetup ytdlp = built_in_ytdlp(activity, to_stderr);
    static YtDlpDownloader downloader(ytdlp.source);
    static CurlUploader uploader(site_origin(), UPLOAD_TIMEOUT);
    static DownloadJob job(activity, downloader, uploader);
    static JobBoard board(activity);
    static KeepAwake keep_awake;
    const ApiIdentity identity{SERVICE, VERSION, allowed_origins(), APP_TITLE};
    raise_open_files_limit();
    const auto serve_for = [identity, to_stderr](KALDRIHelperGUI& window) -> ServeFunction {
        return [identity, to_stderr, &window] {
            auto server = std::make_unique<ApiServer>(
                activity, board,
                [](const DownloadRequest& req, JobTicket& ticket, const std::filesystem::path& folder) {
                    return job.download_and_upload(req, ticket, folder);
                },
                identity, to_stderr);
            server->bind("127.0.0.1", PORT);
            // The port is ours (and the one-instance lock): no
            // other helper of this user runs a job, so any job folder in the
            // temporary location was left by a helper that ended mid-job.
            std::error_code no_temp;  // then jobs say so; the sweep has nothing to do
            const auto temp = std::filesystem::temp_directory_path(no_temp);
            // Found before serving, removed beside it: a big stale folder
            // never delays the first answer, and a new job's folder is never
            // among those found.
            auto stale = no_temp ? std::vector<std::filesystem::path>() : find_stale_job_folders(temp);
            if (!stale.empty()) {
                std::thread([stale = std::move(stale), &window] {
                    const auto swept = swept_line(remove_job_folders(stale));
                    if (!swept.empty()) window.append_log(swept);
                }).detach();
            }
            // In the background, once the listener answers: start-up and
            // /health do not wait for a release check.
            ytdlp.after_listening();
            serve_until_stopped(std::move(server));
        };
    };

    // Close and Hide only hide the window; Quit alone ends the helper.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto start_service = [serve_for](KALDRIHelperGUI& window) {
        activity.set_hook([&window](std::string line) { window.append_log(std::move(line)); });
        board.set_observer([&window](const JobProgress& progress) {
            keep_awake.on_job(progress);
            window.set_job(progress);
        });
        board.set_waiting_observer(
            [&window](std::vector<WaitingJob> waiting) { window.set_waiting(std::move(waiting)); });
        ytdlp.show_in(window);
        start_service_thread(window, serve_for(window), ytdlp.check);
    };
    const auto cancel_job = [](std::uint64_t serial) { board.cancel(serial, CancelReason::in_helper); };
    KALDRIHelperGUI gui(PORT, VERSION, start_service, end_helper_now, LOG_REFRESH_INTERVAL, cancel_job);
    // Each link shows the window; the log says so, once for a flood.
    LinkLine link_line;
    const auto tell_link = [&link_line] {
        if (const auto line = link_line.on_link(std::chrono::steady_clock::now())) activity.log(*line);
    };
    if (from_link) tell_link();
    on_link = [&gui, tell_link] {
        gui.on_reopen();
        tell_link();
    };
    instance.on_show_request([&gui] { gui.on_reopen(); });
    instance.on_link_request(tell_link);
    // Asked to end by a signal (the session ending, kill, Ctrl+C in a
    // terminal): end the loop, and the helper ends as Quit ends it.
    const QuitSignals quit_signals([] { QCoreApplication::exit(0); });
    const int status = gui.run();
    // run() ends the helper itself; should it return, the service thread must
    // not keep the process, nor run into destructors of what it still uses.
    end_helper_now(status);
}

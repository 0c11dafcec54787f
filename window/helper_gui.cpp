#include "helper_gui.h"

#include <QApplication>
#include <QLayout>
#include <QMetaObject>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "look.h"
#include "placement.h"
#include "root_window.h"
#include "version.h"

namespace kaldri {

KALDRIHelperGUI::KALDRIHelperGUI(int port, std::string version, ServiceStarter start_service, ExitFunction exit_process,
                                 std::chrono::milliseconds log_refresh_interval, CancelJob cancel_job)
    : port_(port), version_(std::move(version)), start_service_(std::move(start_service)),
      exit_process_(std::move(exit_process)), cancel_job_(std::move(cancel_job)),
      // By name, through the UI loop: the timer may only be started on its
      // own thread.
      mailbox_(LOG_LINE_LIMIT, [this] { QMetaObject::invokeMethod(update_timer_, "start", Qt::QueuedConnection); }),
      log_refresh_interval_(log_refresh_interval) {
    root = std::make_unique<RootWindow>([this] { on_close(); });
    root->setWindowTitle(APP_TITLE);
    root->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    root->setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
    paint(*root, BG);
    update_timer_ = new QTimer(root.get());
    update_timer_->setSingleShot(true);
    QObject::connect(update_timer_, &QTimer::timeout, [this] { run_updates(); });
    build_ui();
#ifndef Q_OS_MACOS
    if (QSystemTrayIcon::isSystemTrayAvailable()) add_tray_icon();
#endif
    start_server();
}

KALDRIHelperGUI::~KALDRIHelperGUI() = default;

void KALDRIHelperGUI::build_ui() {
    auto* areas = new QVBoxLayout(root.get());
    areas->setContentsMargins(0, 0, 0, 0);
    areas->setSpacing(0);
    build_header(*areas);
    build_banner(*areas);
    build_status_card(*areas);
    build_separator(*areas);
    build_log_area(*areas);
    build_footer(*areas);
}

void KALDRIHelperGUI::start_server() { start_service_(*this); }

int KALDRIHelperGUI::run() {
    root->ensurePolished();
    root->layout()->activate();
    // Fixed numbers rather than the measured size, so the window opens centred
    // at its designed size whatever its areas asked for.
    root->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    root->move(window_origin(root->screen()->size()));
#ifdef Q_OS_MACOS
    // Qt turns the Dock's reopen into an activation that it delivers even
    // when the application is already active.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, root.get(), [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) on_reopen();
    });
#endif
    root->show();
    const int status = QApplication::exec();
    // The loop ends when the system quits the application (the Dock's Quit,
    // logout, the end of the session) or a signal asks it to: the helper
    // then ends as its Quit button ends it.
    quit();
    return status;
}

void KALDRIHelperGUI::on_close() { root->hide(); }

void KALDRIHelperGUI::on_reopen() {
    // Back as it was: same place and size, not minimized, above the others.
    root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
    root->show();
    root->raise();
}

void KALDRIHelperGUI::quit() {
    // Closed first, so no other thread is posting to the window while it is
    // destroyed, and none posts to it afterwards.
    mailbox_.close();
    std::unique_ptr<QWidget> window = std::move(root);
    tray_icon = nullptr;  // the window owned them
    update_timer_ = nullptr;
    window.reset();
    exit_process_(0);
}

}  // namespace kaldri

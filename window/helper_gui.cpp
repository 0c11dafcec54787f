#include "helper_gui.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "accessibility.h"
#include "app_front.h"
#include "chrome.h"
#include "log_view.h"
#include "look.h"
#include "placement.h"
#include "root_window.h"
#include "status_card.h"
#include "version.h"

namespace kaldri {

KALDRIHelperGUI::KALDRIHelperGUI(int port, std::string version, ServiceStarter start_service, ExitFunction exit_process,
                                 WindowTimes times, CancelJob cancel_job, LineEcho echo_line,
                                 LoginStartSwitch login_start, UpdateCheck check_for_updates)
    : port_(port), version_(std::move(version)), start_service_(std::move(start_service)),
      exit_process_(std::move(exit_process)), cancel_job_(std::move(cancel_job)), echo_line_(std::move(echo_line)),
      login_start_(std::move(login_start)), check_for_updates_(std::move(check_for_updates)),
      // By name, through the UI loop: the timer may only be started on its
      // own thread.
      mailbox_(LogView::LINE_LIMIT,
               [this] { QMetaObject::invokeMethod(update_timer_, "start", Qt::QueuedConnection); }),
      times_(times) {
    install_accessibility();
    root_ = std::make_unique<RootWindow>([this] { on_close(); });
    mark_top_level(*root_);
    root_->setWindowTitle(APP_TITLE);
    root_->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    root_->setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
    paint(*root_, palette::BG);
    update_timer_ = new QTimer(root_.get());
    update_timer_->setSingleShot(true);
    QObject::connect(update_timer_, &QTimer::timeout, [this] { run_updates(); });
    build_ui();
    if (login_start_) make_login_start_action();
#ifdef Q_OS_MACOS
    if (login_start_action_ || check_for_updates_) {
        app_menu_bar_ = std::make_unique<QMenuBar>();
        QMenu* menu = app_menu_bar_->addMenu("Helper");
        // Qt moves actions of this role into the application's menu.
        if (check_for_updates_) {
            auto* check = menu->addAction("Check for Updates…");
            check->setMenuRole(QAction::ApplicationSpecificRole);
            QObject::connect(check, &QAction::triggered, root_.get(), [this] { check_for_updates_(); });
        }
        if (login_start_action_) {
            login_start_action_->setMenuRole(QAction::ApplicationSpecificRole);
            menu->addAction(login_start_action_);
            // What is true when the menu opens: the user may have changed it
            // in the system's settings meanwhile.
            QObject::connect(menu, &QMenu::aboutToShow, root_.get(), [this] { show_login_start(); });
        }
    }
#else
    if (QSystemTrayIcon::isSystemTrayAvailable()) add_tray_icon();
    // Where the desktop shows no tray (GNOME), the log's own menu holds it.
    if (login_start_action_ && !tray_icon_) log_->add_menu_action(login_start_action_);
#endif
    start_service_(*this);
}

KALDRIHelperGUI::~KALDRIHelperGUI() = default;

void KALDRIHelperGUI::build_ui() {
    auto* areas = new QVBoxLayout(root_.get());
    areas->setContentsMargins(0, 0, 0, 0);
    areas->setSpacing(0);
    areas->addWidget(make_header(version_));
    areas->addWidget(make_banner());
    card_ = new StatusCard(port_, cancel_job_, [this] {
        update_tooltip();
        order_focus();
    });
    areas->addWidget(card_);
    areas->addWidget(make_separator());
    log_ = new LogView;
    areas->addWidget(log_, 1);
    const Footer footer = make_footer();
    hide_button_ = footer.hide;
    quit_button_ = footer.quit;
    QObject::connect(hide_button_, &QPushButton::clicked, [this] { on_close(); });
    QObject::connect(quit_button_, &QPushButton::clicked, [this] { quit(); });
    areas->addWidget(footer.area);
    order_focus();
}

void KALDRIHelperGUI::order_focus() {
    if (!card_ || !log_ || !quit_button_) return;  // still being built
    std::vector<QWidget*> order = card_->focus_order();
    order.push_back(&log_->text_box());
    order.push_back(hide_button_);
    order.push_back(quit_button_);
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void KALDRIHelperGUI::update_tooltip() {
    if (tray_icon_) tray_icon_->setToolTip(card_->tooltip());
}

int KALDRIHelperGUI::run() {
    root_->ensurePolished();
    root_->layout()->activate();
    // Fixed numbers rather than the measured size, so the window opens centred
    // at its designed size whatever its areas asked for.
    root_->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    root_->move(window_origin(root_->screen()->size()));
#ifdef Q_OS_MACOS
    // Qt turns the Dock's reopen into an activation that it delivers even
    // when the application is already active: only that one brings the
    // window back, not a switch to the app.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, root_.get(),
                     [this, before = QGuiApplication::applicationState()](Qt::ApplicationState state) mutable {
                         if (state == Qt::ApplicationActive) bring_back(cue_of_becoming_active(before));
                         before = state;
                     });
#endif
    root_->show();
    const int status = QApplication::exec();
    // The loop ends when the system quits the application (the Dock's Quit,
    // logout, the end of the session) or a signal asks it to: the helper
    // then ends as its Quit button ends it.
    quit();
    return status;
}

void KALDRIHelperGUI::on_close() { root_->hide(); }

void KALDRIHelperGUI::make_login_start_action() {
    login_start_action_ = new QAction("Start at login", root_.get());
    login_start_action_->setCheckable(true);
    show_login_start();
    QObject::connect(login_start_action_, &QAction::toggled, root_.get(), [this](bool on) {
        try {
            login_start_.set(on);
            append_log(on ? "The helper starts at login from now on" : "The helper no longer starts at login");
        } catch (const std::exception& e) {
            append_log(std::string("[WARN] Start at login could not be ") + (on ? "turned on: " : "turned off: ") +
                       e.what());
        }
        show_login_start();
    });
}

void KALDRIHelperGUI::show_login_start() {
    const QSignalBlocker quiet(login_start_action_);
    try {
        login_start_action_->setChecked(login_start_.enabled());
    } catch (const std::exception& e) {
        append_log(std::string("[WARN] Cannot tell whether the helper starts at login: ") + e.what());
    }
}

void KALDRIHelperGUI::bring_back(WindowCue cue) {
    const WindowShowing showing = showing_for(cue);
    if (!showing.show) return;
    // Back as it was: same place and size, not minimized, above the others.
    root_->setWindowState(root_->windowState() & ~Qt::WindowMinimized);
    root_->show();
    root_->raise();
    if (showing.to_front) {
        bring_app_to_front();
        root_->activateWindow();
    }
}

void KALDRIHelperGUI::quit() {
    // Closed first, so no other thread is posting to the window while it is
    // destroyed, and none posts to it afterwards.
    mailbox_.close();
    std::unique_ptr<QWidget> window = std::move(root_);
    tray_icon_ = nullptr;  // the window owned them
    card_ = nullptr;
    log_ = nullptr;
    hide_button_ = nullptr;
    quit_button_ = nullptr;
    update_timer_ = nullptr;
    window.reset();
    exit_process_(0);
}

}  // namespace kaldri

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <QtTest/qtestspontaneevent.h>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"

namespace kaldri {
namespace {

TEST(WindowControls, HideAndCloseOnlyHideAndUpdatesGoOn) {
    std::optional<int> status;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [&status](int code) { status = code; });
    QWidget* const window = gui.window();
    EXPECT_EQ(gui.hide_button()->text(), "  Hide  ");

    window->show();
    gui.hide_button()->click();
    EXPECT_FALSE(window->isVisible());

    // The title bar's close button: the window system's own close event.
    window->show();
    QCloseEvent users_close;
    QSpontaneKeyEvent::setSpontaneous(&users_close);
    // Straight to the handler: sendEvent would mark the event as the program's.
    static_cast<QObject*>(window)->event(&users_close);
    EXPECT_FALSE(users_close.isAccepted()) << "the user's close only hides";
    EXPECT_FALSE(window->isVisible());

    gui.append_log("while hidden");
    gui.set_status("Error: Port in use", "Port 58734 already in use", StatusState::error);
    run_posted_updates();
    window->show();
    EXPECT_EQ(log_text(gui), "while hidden\n");
    EXPECT_EQ(text_of(gui.card().title()), "Error: Port in use");
    EXPECT_FALSE(status.has_value());

    // The application closes its windows when the system quits it; refusing
    // would cancel the quit.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(status.has_value()) << "the quit itself ends the helper, when the loop ends";
}

// Which cue brings the window back: a reopen, the link, a second start
// and the tray do; switching to the app does not bring back a window the
// user hid. Only a second start, which the system does not activate the
// app for, asks for the front itself.
TEST(WindowControls, EachCueShowsTheWindowOrLeavesItAsTheUserLeftIt) {
    const struct {
        WindowCue cue;
        WindowShowing showing;
    } cases[] = {
        {WindowCue::activated, {.show = false, .to_front = false}},
        {WindowCue::reopened, {.show = true, .to_front = false}},
        {WindowCue::link, {.show = true, .to_front = false}},
        {WindowCue::tray, {.show = true, .to_front = false}},
        {WindowCue::second_start, {.show = true, .to_front = true}},
    };
    for (const auto& c : cases) EXPECT_EQ(showing_for(c.cue), c.showing) << static_cast<int>(c.cue);
    // macOS: the reopen is the activation that comes while the app is active.
    EXPECT_EQ(cue_of_becoming_active(Qt::ApplicationActive), WindowCue::reopened);
    for (const auto before : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        EXPECT_EQ(cue_of_becoming_active(before), WindowCue::activated) << before;
    }
}

TEST(WindowControls, ReopenBringsTheSameWindowBackFromHiddenOrMinimized) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    QWidget* const window = gui.window();
    window->setGeometry(40, 50, 520, 470);
    window->show();
    const QRect place = window->geometry();

    gui.hide_button()->click();
    gui.append_log("added while hidden");
    run_posted_updates();
    gui.bring_back(WindowCue::activated);
    EXPECT_FALSE(window->isVisible()) << "a switch to the app brought back a window the user hid";
    gui.bring_back(WindowCue::reopened);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), place);
    EXPECT_EQ(log_text(gui), "added while hidden\n");

    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    gui.bring_back(WindowCue::second_start);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    gui.bring_back(WindowCue::link);  // already shown: stays shown, nothing else changes
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), place);
    window->hide();
}

// "Start at login" shows what the system has, turns it on and off, and a
// failure says why in the log and leaves the check mark as it is. With no
// tray (here), the log's own menu holds it; with no way to start at login,
// there is no item at all.
TEST(WindowControls, StartAtLoginIsOfferedInTheLogsMenuAndAFailureLeavesItAsItIs) {
    bool on = false;
    bool refuse = false;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, {}, {}, {},
        {[&on] { return on; },
         [&](bool wanted) {
             if (refuse) throw std::runtime_error("the disk is full");
             on = wanted;
         }});
    QAction* const item = gui.login_start_action();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Start at login");
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    const std::unique_ptr<QMenu> menu(gui.log_view().make_menu());
    EXPECT_TRUE(menu->actions().contains(item));

    item->trigger();
    EXPECT_TRUE(on);
    EXPECT_TRUE(item->isChecked());
    refuse = true;
    item->trigger();
    EXPECT_TRUE(on);
    EXPECT_TRUE(item->isChecked()) << "the mark says off while the system still starts it";
    run_posted_updates();
    EXPECT_EQ(log_text(gui),
              "The helper starts at login from now on\n[WARN] Start at login could not be turned off: the disk is "
              "full\n");

    KALDRIHelperGUI without(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    EXPECT_EQ(without.login_start_action(), nullptr);
}

TEST(WindowControls, QuitDestroysTheWindowAndExitsWithZero) {
    std::optional<int> status;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [&status](int code) { status = code; });
    EXPECT_EQ(gui.quit_button()->text(), "  Quit  ");
    QPointer<QWidget> window = gui.window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A real click: the window goes while Qt is still delivering it.
    QTest::mouseClick(gui.quit_button(), Qt::LeftButton);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(window.isNull());
}

TEST(WindowControls, QuitWhileAnotherThreadKeepsPostingUpdates) {
    std::optional<int> status;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [&status](int code) { status = code; });
    std::atomic<bool> stop = false;
    std::atomic<int> posted = 0;
    std::thread handler([&] {
        while (!stop) {
            gui.append_log("GET /health 200");
            gui.set_status("Connected \u2014 Ready", "Listening", StatusState::ready);
            ++posted;
        }
    });
    while (posted < 1000) run_posted_updates();
    gui.quit_button()->click();
    const int at_quit = posted;
    while (posted < at_quit + 1000) std::this_thread::yield();  // posting on after Quit
    stop = true;
    handler.join();
    run_posted_updates();  // whatever was posted reaches no window
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gui.window(), nullptr);
}

TEST(WindowControls, WhereThereIsNoTrayThereIsNoTrayIcon) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the headless platform has no tray";
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    EXPECT_EQ(gui.tray_icon(), nullptr);
}

TEST(WindowControls, TheTrayIconShowsTheStatusBringsTheWindowBackAndQuits) {
    std::optional<int> status;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [&status](int code) { status = code; });
    gui.add_tray_icon();
    ASSERT_NE(gui.tray_icon(), nullptr);
    gui.set_status("Connected \u2014 Ready", "Listening", StatusState::ready);
    run_posted_updates();
    EXPECT_EQ(gui.tray_icon()->toolTip(), QString::fromUtf8("Connected \u2014 Ready"));

    QWidget* const window = gui.window();
    window->hide();
    emit gui.tray_icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible()) << "a click brings the window back";

    const QList<QAction*> actions = gui.tray_icon()->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Show");
    EXPECT_EQ(actions[1]->text(), "Quit");
    window->hide();
    actions[0]->trigger();
    EXPECT_TRUE(window->isVisible());

    actions[1]->trigger();
    run_posted_updates();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gui.window(), nullptr);
}

}  // namespace
}  // namespace kaldri

#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QtTest/qtestspontaneevent.h>
#include <QPushButton>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"

namespace kaldri {
namespace {

TEST(WindowControls, HideAndCloseOnlyHideAndUpdatesGoOn) {
    std::optional<int> status;
    KALDRIHelperGUI gui(PORT, VERSION, [](KALDRIHelperGUI&) {}, [&status](int code) { status = code; });
    QWidget* const window = gui.root.get();
    EXPECT_EQ(gui.hide_button->text(), "  Hide  ");

    window->show();
    gui.hide_button->click();
    EXPECT_FALSE(window->isVisible());

    // The title bar's close button: the window system's own close event.
    window->show();
    QCloseEvent users_close;
    QSpontaneKeyEvent::setSpontaneous(&users_close);
    // Straight to the handler: sendEvent would mark the event as the program's.
    static_cast<QObject*>(window)->event(&users_close);
    EXPECT_FALSE(users_close.isAccepted()) << "the user's close only hides";
    EXPECT_FALSE(window->isVisible());

    gui._append_log("while hidden");
    gui._set_status("Error: Port in use", "Port 58734 already in use", KALDRIHelperGUI::RED);
    run_posted_updates();
    window->show();
    EXPECT_EQ(log_text(gui), "while hidden\n");
    EXPECT_EQ(text_of(gui.status_title), "Error: Port in use");
    EXPECT_FALSE(status.has_value());

    // The application closes its windows when the system quits it; refusing
    // would cancel the quit.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(status.has_value()) << "the quit itself ends the helper, when the loop ends";
}

TEST(WindowControls, ReopenBringsTheSameWindowBackFromHiddenOrMinimized) {
    KALDRIHelperGUI gui(PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    QWidget* const window = gui.root.get();
    window->setGeometry(40, 50, 520, 470);
    window->show();
    const QRect place = window->geometry();

    gui.hide_button->click();
    gui._append_log("added while hidden");
    run_posted_updates();
    gui._on_reopen();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), place);
    EXPECT_EQ(log_text(gui), "added while hidden\n");

    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    gui._on_reopen();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    gui._on_reopen();  // already shown: stays shown, nothing else changes
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), place);
    window->hide();
}

TEST(WindowControls, QuitDestroysTheWindowAndExitsWithZero) {
    std::optional<int> status;
    KALDRIHelperGUI gui(PORT, VERSION, [](KALDRIHelperGUI&) {}, [&status](int code) { status = code; });
    EXPECT_EQ(gui.quit_button->text(), "  Quit  ");
    QPointer<QWidget> window = gui.root.get();
    gui.quit_button->click();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace kaldri

/*
 * Works the helper's window by keyboard and reads it as a screen reader would, through Qt's
 * accessibility interfaces. The fixture opens an active window with one job running and two
 * waiting, and records the serials that the Cancel buttons send. The tests then follow the focus
 * by its spoken name, press buttons with Return and Enter, and count pixels to see the focus ring.
 * Focus can be followed only while the window is active, so the fixture waits for that first.
 */
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"

namespace kaldri {
namespace {

// What a screen reader hears of a widget.
std::string spoken_name(QWidget* widget) {
    // A widget without an interface, or no widget at all, gives an empty name, so a lost focus
    // fails a comparison instead of crashing the test.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).toStdString() : "";
}

std::string focus_name() { return spoken_name(QApplication::focusWidget()); }

// Every name a screen reader reads under `node`, leaving out what is not showing.
void collect_names(QAccessibleInterface* node, QStringList& names) {
    // An invisible node ends the descent, so its children are left out with it.
    if (!node || node->state().invisible) return;
    if (const QString name = node->text(QAccessible::Name); !name.isEmpty()) names << name;
    for (int i = 0; i < node->childCount(); ++i) collect_names(node->child(i), names);
}

class WindowKeyboard : public testing::Test {
protected:
    // The job and the list are applied before the window shows, so each test starts with all three
    // Cancel buttons in place. If the window never becomes active, the fatal assertion here keeps
    // the test body from running.
    void SetUp() override {
        gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
        gui.set_job({1, "running1", JobState::downloading, 10, 100, {}, {}});
        gui.set_waiting(
            {{2, "job-2", "https://www.youtube.com/watch?v=2"}, {3, "job-3", "https://www.youtube.com/watch?v=3"}});
        run_posted_updates();
        gui.window()->show();
        QApplication::setActiveWindow(gui.window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(gui.window()));
    }

    // Declared before the window, whose callback writes to it: members are destroyed in reverse
    // order, so the list outlives the window.
    std::vector<std::uint64_t> cancelled;
    KALDRIHelperGUI gui{PORT,       VERSION,       [](KALDRIHelperGUI&) {},
                        [](int) {}, WindowTimes{}, [this](std::uint64_t serial) { cancelled.push_back(serial); }};
};

TEST_F(WindowKeyboard, TabGoesAsTheScreenReadsAndEveryStopSaysPlainlyWhatItIs) {
    gui.card().cancel_button().setFocus(Qt::TabFocusReason);
    std::vector<std::string> stops{focus_name()};
    // Six Tabs give seven stops, and the last must be the first again, which shows that the order
    // closes into a ring. Each key goes to whichever widget has the focus by then, so the log has
    // to let Tab through as well.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.push_back(focus_name());
    }
    EXPECT_EQ(stops, (std::vector<std::string>{
                         "Cancel",
                         "Cancel waiting job 1: Job job-2 \u00B7 https://www.youtube.com/watch?v=2",
                         "Cancel waiting job 2: Job job-3 \u00B7 https://www.youtube.com/watch?v=3",
                         "Activity Log",
                         "Hide",
                         "Quit",
                         "Cancel",
                     }));

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(gui.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window) << "read as a filler, not as the helper's window";
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "KALDRI Quenlow Helper");
    // The state is said once, by the title: the dot is only its colour.
    QStringList names;
    collect_names(window, names);
    // The fixture set a "Ready" status, but the running job's progress takes its place in the
    // title. Once the job is finished, "Ready" must come back, and just once.
    EXPECT_EQ(names.filter("Ready").size(), 0) << "a job's progress is on the card now";
    EXPECT_EQ(names.filter("Downloading").size(), 1) << names.join(" | ").toStdString();
    gui.set_job({1, "running1", JobState::finished, 0, {}, {}, {}});
    next_refresh();
    // collect_names only appends, so the names from the first reading have to go.
    names.clear();
    collect_names(window, names);
    EXPECT_EQ(names.filter("Ready").size(), 1) << names.join(" | ").toStdString();
    EXPECT_FALSE(names.contains(QString::fromUtf8("\u25CF"))) << "the dot's glyph is read out";
    // The card hands out a const dot, while the accessibility query takes a non-const object.
    auto* dot = QAccessible::queryAccessibleInterface(const_cast<StatusDot*>(&gui.card().dot()));
    EXPECT_TRUE(dot && dot->state().invisible) << "the dot is an empty stop for a screen reader";
}

// Return and Enter press a button as Space does; after a Cancel the focus
// goes on to the next Cancel, or to the log, even once the rows are rebuilt.
TEST_F(WindowKeyboard, ReturnAndEnterPressAndTheFocusGoesOnToTheNextCancel) {
    const auto rows = gui.card().waiting_list().cancel_buttons();
    ASSERT_EQ(rows.size(), 2u);
    rows[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0], Qt::Key_Return);
    EXPECT_EQ(cancelled, std::vector<std::uint64_t>{2});
    // Job 3 moves up to first place, so its button's spoken number changes from 2 to 1 while the
    // focus stays with the job.
    gui.set_waiting({{3, "job-3", "https://www.youtube.com/watch?v=3"}});
    next_refresh();
    ASSERT_EQ(gui.card().waiting_list().cancel_buttons().size(), 1u);
    EXPECT_EQ(focus_name(), "Cancel waiting job 1: Job job-3 \u00B7 https://www.youtube.com/watch?v=3");

    // Key_Enter is the numeric keypad's key, distinct from Key_Return, so each needs its own
    // press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{2, 3}));
    gui.set_waiting({});
    next_refresh();
    EXPECT_EQ(focus_name(), "Activity Log");

    // With no job waiting, the card's own Cancel sends serial 1, the running job, and the focus
    // has no further Cancel to go to.
    gui.card().cancel_button().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&gui.card().cancel_button(), Qt::Key_Return);
    EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_EQ(focus_name(), "Activity Log");

    gui.hide_button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(gui.hide_button(), Qt::Key_Return);
    EXPECT_FALSE(gui.window()->isVisible());
}

// Pixels of the ring's colour around a button as it is drawn.
int accent_pixels(QWidget& button) {
    // Only pixels of exactly the accent colour count; those blended at a smooth edge do not.
    // name() gives the colour as "#rrggbb" text, which is what the palette's value is compared
    // with.
    const QImage image = button.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).name() == palette::ACCENT;
    }
    return count;
}

TEST_F(WindowKeyboard, TheFocusedButtonIsRingedPlainlyAndKeepsItsSize) {
    for (QPushButton* button : {&gui.card().cancel_button(), gui.card().waiting_list().cancel_buttons()[0],
                                gui.hide_button(), gui.quit_button()}) {
        // Focus goes to the log first, so that the button is measured and drawn without its ring
        // and the count starts from zero.
        gui.log_view().text_box().setFocus(Qt::TabFocusReason);
        const QSize size = button->size();
        EXPECT_EQ(accent_pixels(*button), 0) << spoken_name(button);
        button->setFocus(Qt::TabFocusReason);
        // A ring one pixel wide around an 80 by 30 button has 2 * (80 + 30) - 4 = 216 pixels. The
        // check asks for 204, which leaves three at each corner for rounding.
        ASSERT_TRUE(button->hasFocus());
        // A ring at least a pixel wide all round.
        EXPECT_GE(accent_pixels(*button), 2 * (size.width() + size.height()) - 16) << spoken_name(button);
        EXPECT_EQ(button->size(), size) << spoken_name(button);
    }
}

}  // namespace
}  // namespace kaldri

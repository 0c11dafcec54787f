/*
 * Drives the helper window's activity log through its public calls and reads back the text shown.
 * Appended lines wait until the test runs the posted updates, so each test appends, runs them and
 * then looks. The cases cover the cap of 300 lines, scrolling, line breaks inside a message,
 * copying, wrapping and the pause between refreshes. Tests about scrolling or wrapping show the
 * window first, since they need a real layout.
 */
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"

namespace kaldri {
namespace {

class ActivityLogView : public testing::Test {
protected:
    // A new window for each test, with callbacks that do nothing.
    KALDRIHelperGUI gui{PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}};

    void append_lines(int first, int last) {
        for (int i = first; i <= last; ++i) gui.append_log("line " + std::to_string(i));
    }

    // The text ends with a newline, so n lines split into n + 1 entries, the last one empty.
    QStringList lines() const { return log_text(gui).split('\n'); }
};

TEST_F(ActivityLogView, KeepsExactlyTheNewest300Lines) {
    append_lines(1, 300);
    EXPECT_TRUE(log_text(gui).isEmpty()) << "updates must wait for the UI loop";
    run_posted_updates();
    EXPECT_EQ(lines().size(), 301);  // 300 lines and the empty line after the last newline
    EXPECT_EQ(lines().front(), "line 1");

    append_lines(301, 301);
    run_posted_updates();
    EXPECT_EQ(lines().size(), 301);
    EXPECT_EQ(lines().front(), "line 2");
    EXPECT_EQ(lines()[299], "line 301");
    EXPECT_TRUE(log_text(gui).endsWith('\n'));
}

TEST_F(ActivityLogView, AFloodWhileTheUiThreadLagsStillShowsExactlyTheNewest300) {
    // All 10,000 lines are queued before the UI loop runs once; 9701 to 10000 are the newest 300.
    append_lines(1, 10000);
    run_posted_updates();
    ASSERT_EQ(lines().size(), 301);
    EXPECT_EQ(lines().front(), "line 9701");
    EXPECT_EQ(lines()[299], "line 10000");
}

TEST_F(ActivityLogView, AMessageWithItsOwnNewlineFillsTwoLines) {
    gui.append_log("top half\nbottom half");
    // The message's two lines and these 298 fill the cap exactly, so nothing is trimmed yet.
    append_lines(1, 298);
    run_posted_updates();
    EXPECT_EQ(lines().front(), "top half");

    // One more line: the trim takes the message's first line and leaves its second.
    append_lines(299, 299);
    run_posted_updates();
    EXPECT_EQ(lines().front(), "bottom half");
    EXPECT_EQ(lines().size(), 301);
}

TEST_F(ActivityLogView, EveryAppendScrollsToTheEndEvenAfterTheUserScrolledUp) {
    gui.window()->show();
    append_lines(1, 200);
    run_posted_updates();
    QScrollBar& scroll = *gui.log_view().text_box().verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0 and the next check would prove
    // nothing.
    ASSERT_GT(scroll.maximum(), 0);
    EXPECT_EQ(scroll.value(), scroll.maximum());

    scroll.setValue(0);
    append_lines(201, 201);
    run_posted_updates();
    EXPECT_EQ(scroll.value(), scroll.maximum());
    gui.window()->hide();
}

// A list appears above the log, or the window is resized: a log at its end
// keeps its newest line in view, and one the user scrolled up stays put.
TEST_F(ActivityLogView, ALogAtItsEndStaysThereWhenItsHeightChanges) {
    gui.window()->show();
    append_lines(1, 200);
    run_posted_updates();
    QScrollBar& scroll = *gui.log_view().text_box().verticalScrollBar();
    std::vector<WaitingJob> waiting;
    // Serial 1 is the running job set below; 2 to 64 make 63 waiting ones, enough to take height
    // from the log.
    for (std::uint64_t serial = 2; serial <= 64; ++serial) {
        waiting.push_back({serial, "job-" + std::to_string(serial), "https://www.youtube.com/watch?v=x"});
    }
    const auto layout_settles = [] {
        // Handling one layout event can post another, so a single pass may stop halfway.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };

    gui.set_job({1, "running1", JobState::downloading, 10, 100, {}, {}});
    gui.set_waiting(waiting);
    run_posted_updates();
    layout_settles();
    ASSERT_FALSE(gui.card().waiting_list().isHidden());
    EXPECT_EQ(scroll.value(), scroll.maximum()) << "the newest lines went out of view";
    // Wider and lower at once: the text wraps anew and the view shrinks, and both move the
    // maximum.
    gui.window()->resize(gui.window()->width() + 40, gui.window()->height() - 60);
    layout_settles();
    EXPECT_EQ(scroll.value(), scroll.maximum());

    // From here on the log is away from its end, so the same kind of height change must leave its
    // position alone.
    scroll.setValue(scroll.maximum() / 2);
    const int put = scroll.value();
    // Emptying the list hides it and gives its height back to the log.
    gui.set_waiting({});
    next_refresh();
    layout_settles();
    ASSERT_TRUE(gui.card().waiting_list().isHidden());
    EXPECT_EQ(scroll.value(), put) << "a log the user scrolled up moved";
    EXPECT_FALSE(gui.log_view().at_end());
    append_lines(201, 201);
    run_posted_updates();
    EXPECT_EQ(scroll.value(), scroll.maximum()) << "a new line scrolls to the end, as always";
    gui.window()->hide();
}

TEST_F(ActivityLogView, OtherLineBreaksInAMessageShowAsASpaceSoTheCapCountsMessages) {
    // The pair \r\n must give one space, not two. The last two are noncharacters that Qt's text
    // documents use as frame marks.
    for (const char* line_break : {"\r", "\r\n", "\u2028", "\u2029", "\uFDD0", "\uFDD1"}) {
        KALDRIHelperGUI fresh{PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}};
        // One message over the cap: job 1 must go, and as a whole. Were a break kept as a line
        // end, the trim would count halves.
        for (int i = 1; i <= 301; ++i) fresh.append_log("job " + std::to_string(i) + line_break + "ends");
        run_posted_updates();
        const QStringList shown = log_text(fresh).split('\n');
        ASSERT_EQ(shown.size(), 301) << line_break;
        EXPECT_EQ(shown.front(), "job 2 ends");
        EXPECT_EQ(shown[299], "job 301 ends");
    }
}

TEST_F(ActivityLogView, TheUserCanSelectAndCopyButNotType) {
    gui.append_log("[WARN] ERROR: copy me");
    gui.append_log("kept");
    run_posted_updates();
    gui.log_view().text_box().setFocus();
    for (const QKeySequence::StandardKey key : {QKeySequence::SelectAll, QKeySequence::Copy}) {
        // Takes the platform's own keys for the action, so the test does not depend on one
        // keyboard scheme.
        const QKeyCombination combination = QKeySequence(key)[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(&gui.log_view().text_box(), &press);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[WARN] ERROR: copy me\nkept\n");

    // Keys that would change an editable box: one deletes, the other types.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(&gui.log_view().text_box(), &backspace);
    QApplication::sendEvent(&gui.log_view().text_box(), &letter);
    EXPECT_EQ(log_text(gui), "[WARN] ERROR: copy me\nkept\n");
    EXPECT_TRUE(gui.log_view().text_box().isReadOnly());
    EXPECT_EQ(gui.log_view().text_box().viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(gui.log_view().text_box().accessibleName(), "Activity Log");
}

TEST_F(ActivityLogView, AWordLongerThanTheLineStillWraps) {
    gui.window()->show();
    // There is no space to break at, so the line can wrap only inside the word.
    gui.append_log(std::string(400, 'w'));
    run_posted_updates();
    const QTextBlock first = gui.log_view().text_box().document()->firstBlock();
    ASSERT_NE(first.layout(), nullptr);
    EXPECT_GT(first.layout()->lineCount(), 1);
    gui.window()->hide();
}

TEST(ActivityLogRefresh, TheFirstLineShowsAtOnceAndTheFloodAfterItAtTheNextRefresh) {
    using namespace std::chrono_literals;
    // A whole second between refreshes keeps the flood below within the pause that the first line
    // starts.
    KALDRIHelperGUI gui{PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, {.log_refresh = 1s}};
    gui.append_log("first");
    run_posted_updates();
    EXPECT_EQ(log_text(gui), "first\n");

    for (int i = 1; i <= 500; ++i) gui.append_log("flood " + std::to_string(i));
    run_posted_updates();
    EXPECT_EQ(log_text(gui), "first\n") << "the flood waits for the next refresh";

    QElapsedTimer waited;
    waited.start();
    // Runs the UI loop until the last line shows, and gives up after five seconds so that a
    // failure cannot hang the test.
    while (!log_text(gui).endsWith("flood 500\n") && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    const QStringList lines = log_text(gui).split('\n');
    ASSERT_EQ(lines.size(), 301);
    EXPECT_EQ(lines.front(), "flood 201");
    EXPECT_EQ(lines[299], "flood 500");
}

}  // namespace
}  // namespace kaldri

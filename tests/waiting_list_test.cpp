/*
 * Drives the list of waiting jobs, for the most part through the whole helper window, and reads
 * back its labels, Cancel buttons and tray tip. A list handed to the window does not show at once:
 * the tests run the posted updates, or wait for the next refresh, before they look at the widgets.
 * Cancel clicks come back through a callback that records the job's serial, which shows which job
 * a row really stands for. One test fills a list directly, with no window around it.
 */
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"
#include "waiting_list.h"

namespace kaldri {
namespace {

// Serials run on from `first` and appear in both id and address, so jobs(2, 3) makes jobs 2, 3 and
// 4, and a row's text tells which job it shows.
std::vector<WaitingJob> jobs(std::uint64_t first, std::size_t count) {
    std::vector<WaitingJob> list;
    for (std::size_t i = 0; i < count; ++i) {
        const auto serial = first + i;
        list.push_back({serial, "job-" + std::to_string(serial) + "-abcdef",
                        "https://www.youtube.com/watch?v=" + std::to_string(serial)});
    }
    return list;
}

// The tests take index i as row i, counted from the top. The buttons are looked up afresh on each
// call, so comparing two results shows whether the rows were rebuilt in between.
std::vector<QPushButton*> cancels(const KALDRIHelperGUI& gui) {
    std::vector<QPushButton*> buttons;
    for (auto* button : gui.card().waiting_list().findChildren<QPushButton*>()) buttons.push_back(button);
    return buttons;
}

TEST(WaitingList, ShowsTheJobsBehindTheRunningOneEachWithACancelOfItsOwnAndHidesWhenNoneWait) {
    std::vector<std::uint64_t> cancelled;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, WindowTimes{},
        [&cancelled](std::uint64_t serial) { cancelled.push_back(serial); });
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    run_posted_updates();
    // isHidden() asks whether the widget itself was hidden. isVisible() would not do, as it is
    // false for everything in a window that has not been shown.
    EXPECT_TRUE(gui.card().waiting_list().isHidden()) << "none waits: the window as it always was";

    gui.set_job({1, "running1", JobState::downloading, 10, 100, {}, {}});
    gui.set_waiting(jobs(2, 3));
    run_posted_updates();
    ASSERT_FALSE(gui.card().waiting_list().isHidden());
    const auto buttons = cancels(gui);
    ASSERT_EQ(buttons.size(), 3u);
    // The number after "waiting job" is the place in the queue, not the serial: the second row
    // holds job 3.
    EXPECT_EQ(buttons[1]->accessibleName().toStdString(),
              "Cancel waiting job 2: Job job-3-abcdef \u00B7 https://www.youtube.com/watch?v=3");
    QStringList names;
    for (auto* label : gui.card().waiting_list().findChildren<QLabel*>()) {
        if (!label->isHidden()) names << label->accessibleName();
    }
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.first().toStdString(), "Waiting job 1: Job job-2-abcdef \u00B7 https://www.youtube.com/watch?v=2");
    // There is no tray icon where the platform has no tray, so the tip is checked only if there is
    // one.
    if (gui.tray_icon()) {
        EXPECT_TRUE(gui.tray_icon()->toolTip().contains("\n3 jobs wait"));
    }

    // The window's Cancel drops the one it names, once.
    buttons[1]->click();
    // The first click disables the button, and click() does nothing on a disabled button, so
    // serial 3 is recorded once.
    buttons[1]->click();
    EXPECT_EQ(cancelled, std::vector<std::uint64_t>{3});
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_TRUE(buttons[0]->isEnabled());

    gui.set_waiting({});
    next_refresh();
    EXPECT_TRUE(gui.card().waiting_list().isHidden());
    if (gui.tray_icon()) {
        EXPECT_FALSE(gui.tray_icon()->toolTip().contains("wait"));
    }
}

TEST(WaitingList, AManyJobQueueShowsItsFirstRowsAndCountsTheRestAndHostileTextStaysOneLine) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    // The first job carries the hostile text because only the first rows are shown: a line break
    // and a right-to-left override in the id, and an address of over 5000 characters that ends in
    // a line break.
    auto list = jobs(10, 1000);
    list[0].job_id = "a\nb\u202Ecdefgh";
    list[0].video_url = "https://www.youtube.com/watch?v=" + std::string(5000, 'x') + "\r\nmore";
    gui.set_waiting(list);
    run_posted_updates();
    EXPECT_EQ(cancels(gui).size(), WaitingList::MAX_ROWS);
    QStringList rows;
    QStringList others;
    // Sorts the labels that show into job rows and the rest, so that a stray extra label would
    // fail the check on the count line.
    for (auto* label : gui.card().waiting_list().findChildren<QLabel*>()) {
        if (label->isHidden()) continue;
        (label->accessibleName().startsWith("Waiting job") ? rows : others) << label->text();
    }
    // Of 1000 jobs, 995 are only counted, which leaves five rows.
    EXPECT_EQ(others, QStringList{"and 995 more waiting"});
    ASSERT_EQ(rows.size(), WaitingList::MAX_ROWS);
    const std::string first = rows.first().toStdString();
    EXPECT_EQ(first.find('\n'), std::string::npos);
    // The id keeps its ten characters, with the line feed as a space and the override as U+FFFD.
    // The address is cut to 55 characters: 32 up to "v=" and 23 of the x's.
    EXPECT_EQ(first, "Waiting \u00B7 Job a b\uFFFDcdefgh \u00B7 " + std::string("https://www.youtube.com/watch?v=") +
                         std::string(23, 'x'));
}

// Ids that differ only at their end, or past zero-width spaces, still make
// rows and accessible names that say which job is which.
TEST(WaitingList, EveryRowSaysWhichJobItIs) {
    WaitingList list(nullptr);
    // The addresses are all the same, so only the ids can tell the rows apart. Jobs 3 and 5 differ
    // in their last character alone, and job 4 begins with nine spaces and ten zero-width spaces.
    list.show_jobs({{1, "quenlow-job-0001", "https://www.youtube.com/watch?v=same"},
                    {2, "quenlow-job-0002", "https://www.youtube.com/watch?v=same"},
                    {3, "quenlow-export-2027-01-02-0003", "https://www.youtube.com/watch?v=same"},
                    {4, std::string(9, ' ') + "\u200B\u200B\u200B\u200B\u200B\u200B\u200B\u200B\u200B\u200B-0004",
                     "https://www.youtube.com/watch?v=same"},
                    {5, "quenlow-export-2027-01-02-0005", "https://www.youtube.com/watch?v=same"}});
    QStringList texts;
    QStringList names;
    for (auto* label : list.findChildren<QLabel*>()) {
        if (label->accessibleName().startsWith("Waiting job")) {
            texts << label->text();
            names << label->accessibleName();
        }
    }
    // Button names join the label names, so a Cancel may not share its name with a row either.
    for (auto* button : list.findChildren<QPushButton*>()) names << button->accessibleName();
    ASSERT_EQ(texts.size(), 5);
    // removeDuplicates() returns how many entries it took out, so zero means that all were
    // different.
    EXPECT_EQ(texts.removeDuplicates(), 0) << texts.join(" | ").toStdString();
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(" | ").toStdString();
    // The 30-character id is shortened in the middle, to its first ten characters, an ellipsis and
    // its last six. Keeping only the beginning would make jobs 3 and 5 look alike.
    EXPECT_EQ(texts[2].toStdString(),
              "Waiting \u00B7 Job quenlow-ex\u20262-0003 \u00B7 https://www.youtube.com/watch?v=same");
}

// The pointer as a user moves it, through the window system: onto a waiting
// row's Cancel, a click, a rest while the list moves on, and away. The rows
// stay put while the pointer is over them, so a click cancels the job of the
// row that was clicked; the newest list shows once it has left them (the
// helper died here when the rows went while Qt was still telling them the
// pointer had left).
TEST(WaitingList, NoRowMovesUnderThePointerAndTheNewestShowsOnceItLeaves) {
    std::vector<std::uint64_t> cancelled;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, WindowTimes{},
        [&cancelled](std::uint64_t serial) { cancelled.push_back(serial); });
    gui.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.window()));
    // The log's viewport is a place outside the rows where the pointer can go to leave them.
    QWidget& elsewhere = *gui.log_view().text_box().viewport();
    gui.set_job({1, "running1", JobState::downloading, 10, 100, {}, {}});
    gui.set_waiting(jobs(2, 3));
    run_posted_updates();
    const auto buttons = cancels(gui);
    ASSERT_EQ(buttons.size(), 3u);

    QTest::mouseMove(buttons[1], buttons[1]->rect().center());
    QTest::mouseClick(buttons[1], Qt::LeftButton, {}, buttons[1]->rect().center());
    EXPECT_EQ(cancelled, std::vector<std::uint64_t>{3});
    // Job 3 has gone and jobs 2 and 4 remain. The refresh comes due while the pointer is still on
    // job 3's row, so the old three rows must stay.
    gui.set_waiting({jobs(2, 1)[0], jobs(4, 1)[0]});
    next_refresh();
    EXPECT_EQ(cancels(gui), buttons) << "the rows changed under the pointer";
    // Leaving the rows is enough to bring up the list held back: running the posted updates shows
    // it, with no wait for another refresh.
    QTest::mouseMove(&elsewhere, QPoint(20, 20));
    run_posted_updates();
    EXPECT_EQ(gui.card().waiting_list().count(), 2u) << "the newest list did not show once the pointer left";
    EXPECT_EQ(cancels(gui).size(), 2u);

    // Resting on the rows while the next job starts, then away.
    const auto rested = cancels(gui);
    QTest::mouseMove(rested[0], rested[0]->rect().center());
    gui.set_job({2, "running2", JobState::downloading, 0, 100, {}, {}});
    gui.set_waiting(jobs(4, 1));
    next_refresh();
    ASSERT_EQ(cancels(gui), rested) << "the rows changed under the pointer";
    // The row under the pointer still reads job 2, though that job now runs and only job 4 waits.
    // The click must send serial 2; looking the row up by its place in the newest list would
    // cancel job 4.
    QTest::mouseClick(rested[0], Qt::LeftButton, {}, rested[0]->rect().center());
    EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{3, 2})) << "the click reached another job than its row's";
    QTest::mouseMove(&elsewhere, QPoint(30, 30));
    run_posted_updates();
    EXPECT_EQ(gui.card().waiting_list().count(), 1u);
    ASSERT_EQ(cancels(gui).size(), 1u);
    // The button clicked before must not leave its disabled state to job 4's row.
    EXPECT_TRUE(cancels(gui)[0]->isEnabled());
}

// A flood of lists costs one refresh per interval: the window shows the
// newest, never the ones in between.
TEST(WaitingList, RefreshesWithTheCardsOtherUpdatesNeverFaster) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_waiting(jobs(1, 1));
    run_posted_updates();
    ASSERT_EQ(gui.card().waiting_list().count(), 1u);
    // The first list has just been shown, so these 199 fall within its interval. Only the last of
    // them, with 200 jobs, may appear, and count() tells the jobs in the list, not the few rows
    // drawn.
    for (std::size_t n = 2; n <= 200; ++n) gui.set_waiting(jobs(1, n));
    run_posted_updates();
    EXPECT_EQ(gui.card().waiting_list().count(), 1u) << "shown before its refresh was due";
    next_refresh();
    EXPECT_EQ(gui.card().waiting_list().count(), 200u);
}

}  // namespace
}  // namespace kaldri

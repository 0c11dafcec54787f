#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"
#include "waiting_list.h"

namespace kaldri {
namespace {

void run_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void next_refresh() { run_for(KALDRIHelperGUI::JOB_REFRESH_INTERVAL + std::chrono::milliseconds(50)); }

std::vector<WaitingJob> jobs(std::uint64_t first, std::size_t count) {
    std::vector<WaitingJob> list;
    for (std::size_t i = 0; i < count; ++i) {
        const auto serial = first + i;
        list.push_back({serial, "job-" + std::to_string(serial) + "-abcdef",
                        "https://www.youtube.com/watch?v=" + std::to_string(serial)});
    }
    return list;
}

std::vector<QPushButton*> cancels(const KALDRIHelperGUI& gui) {
    std::vector<QPushButton*> buttons;
    for (auto* button : gui.card().waiting_list().findChildren<QPushButton*>()) buttons.push_back(button);
    return buttons;
}

TEST(WaitingList, ShowsTheJobsBehindTheRunningOneEachWithACancelOfItsOwnAndHidesWhenNoneWait) {
    std::vector<std::uint64_t> cancelled;
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}, std::chrono::milliseconds::zero(),
        [&cancelled](std::uint64_t serial) { cancelled.push_back(serial); });
    gui.set_status("Connected \u2014 Ready", "Listening on port 58734", StatusState::ready);
    run_posted_updates();
    EXPECT_TRUE(gui.card().waiting_list().isHidden()) << "none waits: the window as it always was";

    gui.set_job({1, "running1", JobState::downloading, 10, 100, {}, {}});
    gui.set_waiting(jobs(2, 3));
    run_posted_updates();
    ASSERT_FALSE(gui.card().waiting_list().isHidden());
    const auto buttons = cancels(gui);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1]->accessibleName().toStdString(),
              "Cancel waiting job: Job job-3-ab... \u00B7 https://www.youtube.com/watch?v=3");
    QStringList names;
    for (auto* label : gui.card().waiting_list().findChildren<QLabel*>()) {
        if (!label->isHidden()) names << label->accessibleName();
    }
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.first().toStdString(), "Waiting job: Job job-2-ab... \u00B7 https://www.youtube.com/watch?v=2");
    if (gui.tray_icon()) {
        EXPECT_TRUE(gui.tray_icon()->toolTip().contains("\n3 jobs wait"));
    }

    // The window's Cancel drops the one it names, once.
    buttons[1]->click();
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
    auto list = jobs(10, 1000);
    list[0].job_id = "a\nb\u202Ecdefgh";
    list[0].video_url = "https://www.youtube.com/watch?v=" + std::string(5000, 'x') + "\r\nmore";
    gui.set_waiting(list);
    run_posted_updates();
    EXPECT_EQ(cancels(gui).size(), WaitingList::MAX_ROWS);
    QStringList rows;
    QStringList others;
    for (auto* label : gui.card().waiting_list().findChildren<QLabel*>()) {
        if (label->isHidden()) continue;
        (label->accessibleName().startsWith("Waiting job") ? rows : others) << label->text();
    }
    EXPECT_EQ(others, QStringList{"and 995 more waiting"});
    ASSERT_EQ(rows.size(), WaitingList::MAX_ROWS);
    const std::string first = rows.first().toStdString();
    EXPECT_EQ(first.find('\n'), std::string::npos);
    EXPECT_EQ(first, "Waiting \u00B7 Job a b\uFFFDcdef... \u00B7 " + std::string("https://www.youtube.com/watch?v=") +
                         std::string(23, 'x'));
}

// A flood of lists costs one refresh per interval: the window shows the
// newest, never the ones in between.
TEST(WaitingList, RefreshesWithTheCardsOtherUpdatesNeverFaster) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    gui.set_waiting(jobs(1, 1));
    run_posted_updates();
    ASSERT_EQ(gui.card().waiting_list().count(), 1u);
    for (std::size_t n = 2; n <= 200; ++n) gui.set_waiting(jobs(1, n));
    run_posted_updates();
    EXPECT_EQ(gui.card().waiting_list().count(), 1u) << "shown before its refresh was due";
    next_refresh();
    EXPECT_EQ(gui.card().waiting_list().count(), 200u);
}

}  // namespace
}  // namespace kaldri

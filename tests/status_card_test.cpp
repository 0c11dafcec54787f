#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"

namespace kaldri {
namespace {

TEST(StatusCard, StartsYellowAndTurnsGreenOnlyWhenTheLoopRuns) {
    KALDRIHelperGUI gui(PORT, VERSION, [](KALDRIHelperGUI& self) {
        // Posted from the constructor, before any loop runs.
        self._set_status("Connected \u2014 Ready", "Listening on port 58734", KALDRIHelperGUI::GREEN);
    }, [](int) {});
    EXPECT_EQ(text_of(gui.status_title), "Starting...");
    EXPECT_EQ(text_of(gui.status_sub), "Port 58734 \u2014 please wait");
    EXPECT_EQ(dot_color(gui), KALDRIHelperGUI::YELLOW);
    EXPECT_EQ(gui.dot->accessibleName(), "Starting");

    run_posted_updates();
    EXPECT_EQ(text_of(gui.status_title), "Connected \u2014 Ready");
    EXPECT_EQ(text_of(gui.status_sub), "Listening on port 58734");
    EXPECT_EQ(dot_color(gui), KALDRIHelperGUI::GREEN);
    EXPECT_EQ(gui.dot->accessibleName(), "Ready");
}

TEST(StatusCard, AnUpdateFromAnotherThreadNeverMixesOldAndNewParts) {
    KALDRIHelperGUI gui(PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    const char* colors[] = {KALDRIHelperGUI::GREEN, KALDRIHelperGUI::RED};
    std::atomic<bool> done = false;
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i) {
            gui._set_status("title " + std::to_string(i), "sub " + std::to_string(i), colors[i % 2]);
        }
        done = true;
    });
    int checks = 0;
    while (!done || checks == 0) {
        run_posted_updates();
        const std::string title = text_of(gui.status_title);
        if (title == "Starting...") continue;
        const std::string number = title.substr(6);
        ASSERT_EQ(text_of(gui.status_sub), "sub " + number);
        ASSERT_EQ(dot_color(gui), colors[std::stoi(number) % 2]);
        ++checks;
    }
    poster.join();
    run_posted_updates();
    EXPECT_EQ(text_of(gui.status_title), "title 1999");
}

}  // namespace
}  // namespace kaldri

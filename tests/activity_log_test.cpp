/*
 * Checks how the log writes a line: its time prefix, its silence without a hook, and its handling
 * of control characters. The clock and the hook are lambdas, so the expected times are fixed.
 */
#include "activity_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaldri {
namespace {

std::tm time_of_day(int hour, int minute, int second) {
    std::tm t{};
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ActivityLog, PrefixesTheTimeOfDayWithLeadingZeros) {
    std::vector<std::string> lines;
    ActivityLog log([] { return time_of_day(9, 5, 3); },
                    [&lines](std::string line) { lines.push_back(std::move(line)); });

    log.log("Health check - OK");

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[09:05:03] Health check - OK");
}

TEST(ActivityLog, WithoutAHookDropsLinesAndAsksNoTime) {
    bool asked = false;
    // This log gets a clock but no hook for its lines; the clock notes whether it was called.
    const ActivityLog log([&asked] {
        asked = true;
        return time_of_day(23, 59, 59);
    });
    EXPECT_NO_THROW(log.log("nobody listens"));
    EXPECT_FALSE(asked);
}

TEST(ActivityLog, TextFromOutsideNeverStartsALineOfItsOwn) {
    std::vector<std::string> lines;
    ActivityLog log([] { return time_of_day(7, 31, 12); },
                    [&lines](std::string line) { lines.push_back(std::move(line)); });
    // The newline becomes a space, the direction override becomes U+FFFD, and the last three
    // characters, which are line breaks too, become three spaces.
    log.log("Job a\n[07:00:00] [INFO] FORGED | Downloading: https://x.example/\u202E\x0B\x0C\u0085");
    EXPECT_EQ(lines, std::vector<std::string>{"[07:31:12] Job a [07:00:00] [INFO] FORGED | Downloading: "
                                              "https://x.example/\uFFFD   "});
}

}  // namespace
}  // namespace kaldri

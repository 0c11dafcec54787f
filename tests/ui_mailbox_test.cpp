#include <string>

#include <gtest/gtest.h>

#include "ui_mailbox.h"

namespace kaldri {
namespace {

// While the UI thread lags, the lines that wait stay bounded by twice the
// log's limit, and the newest are always among them.
TEST(UiMailbox, LinesThatWaitForTheUiThreadStayBounded) {
    constexpr std::size_t LIMIT = 300;
    int wakes = 0;
    UiMailbox mailbox(LIMIT, [&wakes] { ++wakes; });
    for (int i = 1; i <= 100000; ++i) mailbox.post_line("line " + std::to_string(i));
    EXPECT_EQ(wakes, 1) << "one wake for all that arrived before the UI thread took";
    const UiMailbox::Batch batch = mailbox.take(true, true);
    EXPECT_LE(batch.lines.size(), 2 * LIMIT);
    EXPECT_GE(batch.lines.size(), LIMIT);
    ASSERT_FALSE(batch.lines.empty());
    EXPECT_EQ(batch.lines.back(), "line 100000");
    EXPECT_EQ(batch.lines[batch.lines.size() - LIMIT], "line " + std::to_string(100000 - LIMIT + 1));
}

}  // namespace
}  // namespace kaldri

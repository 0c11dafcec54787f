/*
 * Checks window_origin against a table of screen sizes, some smaller than the window.
 */
#include "placement.h"

#include <gtest/gtest.h>

namespace kaldri {
namespace {

TEST(Placement, CentresAndRoundsTowardsMinusInfinity) {
    struct Case {
        QSize screen;
        QPoint expected;
    };
    // The rows fit a 500 by 460 window: width 399 gives -101 / 2, which rounds down to -51.
    const Case cases[] = {
        {{1920, 1080}, {710, 310}}, {{1921, 1080}, {710, 310}}, {{399, 459}, {-51, -1}},
        {{500, 460}, {0, 0}},       {{498, 457}, {-1, -2}},     {{2560, 1440}, {1030, 490}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window_origin(c.screen), c.expected) << c.screen.width() << "x" << c.screen.height();
    }
}

}  // namespace
}  // namespace kaldri

/*
 * Centres the window on a screen.
 */
#include "placement.h"

namespace kaldri {
namespace {

// Plain division rounds towards zero: -101 would give -50, not -51.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

QPoint window_origin(QSize screen) {
    return {floor_half(screen.width() - WINDOW_WIDTH), floor_half(screen.height() - WINDOW_HEIGHT)};
}

}  // namespace kaldri

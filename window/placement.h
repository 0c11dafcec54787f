#pragma once

#include <QPoint>
#include <QSize>

namespace kaldri {

inline constexpr int WINDOW_WIDTH = 500;
inline constexpr int WINDOW_HEIGHT = 460;
inline constexpr int MIN_WINDOW_WIDTH = 440;
inline constexpr int MIN_WINDOW_HEIGHT = 380;

// Top-left corner that centres the window on a screen of this size, each half
// rounded down towards minus infinity: a screen 399 px wide gives -51.
QPoint window_origin(QSize screen);

}  // namespace kaldri

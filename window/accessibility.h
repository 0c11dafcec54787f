#pragma once

class QWidget;

namespace kaldri {

// What a screen reader is told of the window beyond what Qt tells by itself:
// the top-level window is a frame, not a filler, and a decorative widget (the
// status dot, whose colour the title beside it says in words) is left out,
// so each thing is read once. Installed once, on the UI thread, before any
// widget is asked about.
void install_accessibility();

// Leaves the widget out of what a screen reader reads.
void mark_decorative(QWidget& widget);

// The top-level window, read as a frame with its title.
void mark_top_level(QWidget& widget);

}  // namespace kaldri

#pragma once

#include <QtCore/qnamespace.h>

namespace kaldri {

// What happened that may bring the window back.
enum class WindowCue {
    activated,     // the app became the active one: ⌘-Tab, a click on one of its windows
    reopened,      // the Dock icon clicked, or the running app opened again
    link,          // the helper's link opened
    second_start,  // a second start of the helper handed over to this one
    tray,          // the tray icon clicked, or its Show
};

// What the window does for a cue: come back (shown, not minimized, raised,
// keyboard focus as it was), and whether the app also asks to be the front
// one, which only a cue the system did not activate the app for needs.
struct WindowShowing {
    bool show = false;
    bool to_front = false;
    bool operator==(const WindowShowing&) const = default;
};
WindowShowing showing_for(WindowCue cue);

// On macOS Qt tells an activation and the Dock's reopen alike, as the
// application becoming active; the system activates the app before the
// reopen, so a reopen comes while it is active already. `before` is the
// state Qt told last.
WindowCue cue_of_becoming_active(Qt::ApplicationState before);

}  // namespace kaldri

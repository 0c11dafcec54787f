#include "window_cue.h"

namespace kaldri {

WindowShowing showing_for(WindowCue cue) {
    switch (cue) {
        // A window the user hid stays hidden when they only switch to the app.
        case WindowCue::activated: return {};
        // The system brings the app to the front itself.
        case WindowCue::reopened:
        case WindowCue::link:
        case WindowCue::tray: return {.show = true, .to_front = false};
        // Nothing of the system's: the app asks to be the front one.
        case WindowCue::second_start: return {.show = true, .to_front = true};
    }
    return {};
}

WindowCue cue_of_becoming_active(Qt::ApplicationState before) {
    return before == Qt::ApplicationActive ? WindowCue::reopened : WindowCue::activated;
}

}  // namespace kaldri

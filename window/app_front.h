#pragma once

namespace kaldri {

// Makes this app the front one, as a hand-over from a second start asks
// (no event of the system's does it then): on macOS through the
// application object; elsewhere the window's own activation is all there
// is. UI thread only.
void bring_app_to_front();

}  // namespace kaldri

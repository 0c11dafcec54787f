#pragma once

namespace kaldri {

// Before the QApplication is made: unless the caller chose a Qt platform,
// lets Qt fall back to drawing nowhere when no display can be opened (none
// is named, or the one named does not answer, as a stale `ssh -X` or tmux
// leaves it), so that the helper runs headless instead of aborting. A Mac
// always has its display.
void allow_headless_start();

// Once the QApplication is made: whether the helper found no display it
// could open. A platform the caller chose (the tests' offscreen one) is
// never taken for headless.
bool started_headless();

}  // namespace kaldri

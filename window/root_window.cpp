#include "root_window.h"

#include <QCloseEvent>

namespace kaldri {

void RootWindow::closeEvent(QCloseEvent* event) {
    // Only the user's own close, from the title bar, hides the helper. The
    // application closes its windows itself when the system quits it; a
    // refusal there would cancel the quit, and with it a logout.
    if (!event->spontaneous()) return;
    event->ignore();
    on_close_request_();
}

}  // namespace kaldri

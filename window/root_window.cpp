#include "root_window.h"

#include <QCloseEvent>

namespace kaldri {

void RootWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    on_close_request_();
}

}  // namespace kaldri

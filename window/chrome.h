#pragma once

#include <string>

class QPushButton;
class QWidget;

namespace kaldri {

// The window's static areas, top to bottom around the card and the log.
QWidget* make_header(const std::string& version);
QWidget* make_banner();
QWidget* make_separator();

// The footer: its note, and the Hide and Quit buttons for the caller to wire.
struct Footer {
    QWidget* area;
    QPushButton* hide;
    QPushButton* quit;
};
Footer make_footer();

}  // namespace kaldri

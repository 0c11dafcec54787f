/*
 * Builds the shared fonts, colours and button style as Qt fonts and style sheet strings, for the
 * window's widgets to apply as they are built. Nothing is kept between calls.
 */
#include "look.h"

#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace kaldri {

QFont ui_font(int points, bool bold) {
    QFont font;
    font.setFamilies({"Arial", "Liberation Sans", "Helvetica", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QFont mono_font(int points) {
    QFont font;
    font.setFamilies({"Consolas", "DejaVu Sans Mono", "Menlo", "Liberation Mono"});
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(points);
    return font;
}

void paint(QWidget& widget, const char* background, const char* foreground) {
    QString sheet = QString("background-color: %1;").arg(background);
    if (foreground) sheet += QString(" color: %1;").arg(foreground);
    // A plain QWidget subclass ignores a style sheet's background without this attribute.
    widget.setAttribute(Qt::WA_StyledBackground, true);
    widget.setStyleSheet(sheet);
}

// With 4 and 12, the resting button has 1 + 4 and 1 + 12 pixels around its text; focused, 2 + 3
// and 2 + 11, the same 5 and 13. Both arguments must be at least 1, or the focus padding turns
// negative.
QString card_button_sheet(int vertical, int horizontal) {
    using namespace palette;
    // The ring is one pixel wider than the border: the padding gives it back.
    return QString(
               "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " padding: %5px %6px; }"
               "QPushButton:focus { border: 2px solid %4; padding: %7px %8px; }"
               "QPushButton:disabled { color: %9; }")
        .arg(CARD, TEXT, BORDER, ACCENT)
        .arg(vertical)
        .arg(horizontal)
        .arg(vertical - 1)
        .arg(horizontal - 1)
        .arg(MUTED);
}

void press_with_return(QPushButton& button) { button.setAutoDefault(true); }

}  // namespace kaldri

/*
 * Builds the window's fonts and colours its widgets. Each font lists its families in order of
 * preference, with a style hint for when none is installed.
 */
#include "look.h"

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
    // With no selector, the rule also reaches child widgets that set no colours of their own.
    QString sheet = QString("background-color: %1;").arg(background);
    if (foreground) sheet += QString(" color: %1;").arg(foreground);
    widget.setAttribute(Qt::WA_StyledBackground, true);
    widget.setStyleSheet(sheet);
}

}  // namespace kaldri

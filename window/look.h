#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace kaldri {

// Arial, or the closest sans-serif face where it is not installed.
QFont ui_font(int points, bool bold = false);

// Consolas, or the closest monospace face where it is not installed.
QFont mono_font(int points);

// Paints the widget in its own colours, whatever its parents' style sheets say.
void paint(QWidget& widget, const char* background, const char* foreground = nullptr);

}  // namespace kaldri

#pragma once

#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace kaldri {

// The window's colours.
namespace palette {
inline constexpr const char* BG = "#0d1117";
inline constexpr const char* CARD = "#161b22";
inline constexpr const char* BORDER = "#21262d";
inline constexpr const char* ACCENT = "#58a6ff";
inline constexpr const char* GREEN = "#3fb950";
inline constexpr const char* RED = "#f85149";
inline constexpr const char* YELLOW = "#d29922";
inline constexpr const char* TEXT = "#e6edf3";
inline constexpr const char* MUTED = "#8b949e";
inline constexpr const char* LOG_FG = "#7ee787";
inline constexpr const char* BANNER = "#1c2d1e";
}  // namespace palette

// Arial, or the closest sans-serif face where it is not installed.
QFont ui_font(int points, bool bold = false);

// Consolas, or the closest monospace face where it is not installed.
QFont mono_font(int points);

// Paints the widget in its own colours, whatever its parents' style sheets say.
void paint(QWidget& widget, const char* background, const char* foreground = nullptr);

// A Cancel's look on the card: a thin border, and a focus ring in ACCENT
// that keeps the button's size; `vertical` and `horizontal` are the space
// between its edge and its text.
QString card_button_sheet(int vertical, int horizontal);

// Return and Enter press the button as Space does; Qt does so by itself only
// in dialogs.
void press_with_return(QPushButton& button);

}  // namespace kaldri

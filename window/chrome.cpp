/*
 * Builds the fixed areas that frame the window's card and log, each a widget with a layout of its
 * own. An area comes back without a parent: the layout its caller adds it to hands it to the
 * window, which then destroys it. Labels and buttons start the same way and get their parent from
 * the row they are added to. Nothing is kept here between calls.
 */
#include "chrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "look.h"

namespace kaldri {
namespace {

using namespace palette;

// `color` goes into the style sheet as it stands, so it must be in a form the sheet can read, such
// as "#fca5a5".
QLabel* label(const QString& text, const QFont& font, const char* color) {
    auto* widget = new QLabel(text);
    widget->setFont(font);
    widget->setStyleSheet(QString("color: %1;").arg(color));
    return widget;
}

// `name` is what a screen reader says: the word, without the text's padding.
QPushButton* button(const char* text, const char* name, const char* background, const char* foreground) {
    auto* widget = new QPushButton(text);
    widget->setAccessibleName(name);
    widget->setFont(ui_font(9));
    widget->setFlat(true);
    widget->setCursor(Qt::PointingHandCursor);
    press_with_return(*widget);
    // No border to see: a frame in the button's own colour, which turns
    // ACCENT as the focus ring, inside the 4 and 10 px around the text.
    widget->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 2px solid %1;"
                                  " padding: 2px 8px; }"
                                  "QPushButton:focus { border-color: %3; }")
                              .arg(background, foreground, ACCENT));
    return widget;
}

}  // namespace

QWidget* make_header(const std::string& version) {
    auto* header = new QWidget;
    paint(*header, CARD);
    // The 10 px margins above and below leave 36 of these 56 px for the words.
    header->setFixedHeight(56);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 10, 14, 10);
    // The gap between the two words is the space that opens the second label's text.
    row->setSpacing(0);

    // The two words are centred on one middle line, not set on a baseline.
    row->addWidget(label("KALDRI", ui_font(15, true), ACCENT), 0, Qt::AlignVCenter);
    row->addWidget(label(" Quenlow Helper", ui_font(11), MUTED), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(label("v" + QString::fromStdString(version), mono_font(8), BORDER), 0, Qt::AlignVCenter);
    return header;
}

QWidget* make_banner() {
    auto* banner = new QWidget;
    paint(*banner, BANNER);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(
        label(QString::fromUtf8("You can minimize this window \u2014 the helper keeps running"), ui_font(8), GREEN), 0,
        Qt::AlignCenter);
    return banner;
}

QWidget* make_separator() {
    auto* band = new QWidget;
    paint(*band, BG);
    auto* band_layout = new QVBoxLayout(band);
    // With 6 px on either side of the 1 px line, the band needs 13 px of height.
    band_layout->setContentsMargins(12, 6, 12, 6);
    auto* line = new QWidget;
    paint(*line, BORDER);
    line->setFixedHeight(1);
    band_layout->addWidget(line);
    return band;
}

Footer make_footer() {
    auto* footer = new QWidget;
    paint(*footer, BG);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 6, 12, 10);
    row->setSpacing(6);
    row->addWidget(label("Minimize to keep running in background", ui_font(8), MUTED), 0, Qt::AlignVCenter);
    // Takes the spare width, which keeps the note at the left and the buttons at the right.
    row->addStretch(1);
    auto* hide = button("  Hide  ", "Hide", BORDER, TEXT);
    auto* quit = button("  Quit  ", "Quit", "#3d1212", "#fca5a5");
    row->addWidget(hide, 0, Qt::AlignVCenter);
    row->addWidget(quit, 0, Qt::AlignVCenter);
    // The area owns both buttons, so their pointers hold only as long as it lives.
    return {footer, hide, quit};
}

}  // namespace kaldri

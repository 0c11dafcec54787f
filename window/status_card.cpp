#include <QHBoxLayout>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "helper_gui.h"
#include "look.h"

namespace kaldri {
namespace {

// The dot's glyph says nothing to a screen reader; its name says the state.
QString state_name(const std::string& color) {
    if (color == KALDRIHelperGUI::GREEN) return "Ready";
    if (color == KALDRIHelperGUI::RED) return "Error";
    return "Starting";
}

}  // namespace

void KALDRIHelperGUI::_build_status_card(QBoxLayout& areas) {
    auto* band = new QWidget;
    paint(*band, BG);
    auto* band_layout = new QVBoxLayout(band);
    band_layout->setContentsMargins(12, 8, 12, 0);

    auto* card = new QWidget;
    paint(*card, CARD);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 0, 10);
    row->setSpacing(8);

    dot = new QLabel(QString::fromUtf8("\u25CF"));
    dot->setFont(ui_font(18));
    row->addWidget(dot, 0, Qt::AlignVCenter);

    auto* column = new QWidget;
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    status_title = new QLabel;
    status_title->setFont(ui_font(11, true));
    status_title->setStyleSheet(QString("color: %1;").arg(TEXT));
    status_sub = new QLabel;
    status_sub->setFont(ui_font(8));
    status_sub->setStyleSheet(QString("color: %1;").arg(MUTED));
    column_layout->addWidget(status_title, 0, Qt::AlignLeft);
    column_layout->addWidget(status_sub, 0, Qt::AlignLeft);
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addStretch(1);

    band_layout->addWidget(card);
    areas.addWidget(band);

    _show_status("Starting...", "Port " + std::to_string(port_) + " \u2014 please wait", YELLOW);
}

void KALDRIHelperGUI::_show_status(const std::string& title, const std::string& sub, const std::string& color) {
    status_title->setText(QString::fromStdString(title));
    if (tray_icon) tray_icon->setToolTip(status_title->text());
    status_sub->setText(QString::fromStdString(sub));
    dot->setStyleSheet(QString("color: %1;").arg(QString::fromStdString(color)));
    dot->setAccessibleName(state_name(color));
}

}  // namespace kaldri

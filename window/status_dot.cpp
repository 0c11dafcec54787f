#include "status_dot.h"

#include <QFontMetrics>
#include <QPainter>

#include "accessibility.h"

namespace kaldri {
namespace {

const QString& glyph() {
    static const QString dot = QString::fromUtf8("\u25CF");
    return dot;
}

}  // namespace

StatusDot::StatusDot() {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mark_decorative(*this);
}

QSize StatusDot::sizeHint() const {
    // As a label with the glyph would be: its advance, and the font's height.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(glyph()), metrics.height()};
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, glyph());
}

}  // namespace kaldri

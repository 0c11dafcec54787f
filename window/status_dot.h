#pragma once

#include <QWidget>

namespace kaldri {

// The card's dot: "●" in its font, in the colour its style sheet gives. Drawn
// rather than a label's text, so that a screen reader, which the title
// beside it tells the state in words, is not read a glyph. UI thread only.
class StatusDot : public QWidget {
public:
    StatusDot();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kaldri

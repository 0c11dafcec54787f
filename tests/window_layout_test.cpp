/*
 * Builds the helper's window for each test, shows it, and checks the laid-out result: which texts
 * appear and in what order, the opening and least sizes, and which area takes extra height. The
 * fixture shows the window and runs posted updates before a test body reads any geometry.
 * Positions are mapped to the window's own coordinates, so that widgets with different parents can
 * be compared. A test that resizes the window and then reads its children runs the updates again
 * first.
 */
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include "constants.h"
#include "gui_fixture.h"

namespace kaldri {
namespace {

class WindowLayout : public testing::Test {
protected:
    WindowLayout() {
        gui.window()->show();
        run_posted_updates();
    }
    ~WindowLayout() override { gui.window()->hide(); }

    // Every label's and button's text, top to bottom and left to right.
    QStringList texts_in_order() const {
        QList<QWidget*> widgets;
        for (QWidget* widget : gui.window()->findChildren<QWidget*>()) {
            // isVisible() also needs every ancestor to be shown, so this relies on the constructor
            // having shown the window.
            if ((qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget)) && widget->isVisible()) {
                widgets.push_back(widget);
            }
        }
        const auto place = [this](QWidget* w) { return w->mapTo(gui.window(), QPoint(0, 0)); };
        std::sort(widgets.begin(), widgets.end(), [&](QWidget* a, QWidget* b) {
            const int a_middle = place(a).y() + a->height() / 2;
            const int b_middle = place(b).y() + b->height() / 2;
            // Middles are compared, not tops, so a tall button and a short label can share a row.
            // Middles at 100 and 104 are one row and x decides; at 100 and 105 the upper one comes
            // first.
            if (std::abs(a_middle - b_middle) > 4) return a_middle < b_middle;
            return place(a).x() < place(b).x();
        });
        QStringList texts;
        for (QWidget* widget : widgets) {
            if (auto* l = qobject_cast<QLabel*>(widget)) texts << l->text();
            if (auto* b = qobject_cast<QPushButton*>(widget)) texts << b->text();
        }
        return texts;
    }

    int bottom_of(QWidget* widget) const { return widget->mapTo(gui.window(), QPoint(0, widget->height())).y(); }

    // A member, so it exists before the constructor body shows the window and still lives when the
    // destructor hides it.
    KALDRIHelperGUI gui{PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {}};
};

TEST_F(WindowLayout, AreasInOrderWithTheirTexts) {
    EXPECT_EQ(gui.window()->windowTitle(), APP_TITLE);
    // The dot sits beside the two status lines; its place is checked apart.
    const QStringList expected = {
        "KALDRI",
        " Quenlow Helper",
        QString("v") + VERSION,
        QString::fromUtf8("You can minimize this window \u2014 the helper keeps running"),
        "Starting...",
        QString::fromUtf8("Port 58734 \u2014 please wait"),
        "Activity Log",
        "Minimize to keep running in background",
        "  Hide  ",
        "  Quit  ",
    };
    EXPECT_EQ(texts_in_order(), expected);
    EXPECT_LT(gui.card().dot().mapTo(gui.window(), QPoint(0, 0)).x(),
              gui.card().title().mapTo(gui.window(), QPoint(0, 0)).x());
}

TEST_F(WindowLayout, OpensAt500By460AndCannotShrinkBelow440By380) {
    EXPECT_EQ(gui.window()->size(), QSize(500, 460));
    EXPECT_EQ(gui.window()->minimumSize(), QSize(440, 380));
    // Qt clamps a resize to the minimum size, so the request for 300 by 200 ends at 440 by 380.
    gui.window()->resize(300, 200);
    EXPECT_EQ(gui.window()->size(), QSize(440, 380));
}

TEST_F(WindowLayout, OnlyTheLogGrowsAndTheFooterStaysAtTheBottom) {
    QWidget* header = gui.window()->layout()->itemAt(0)->widget();
    EXPECT_EQ(header->height(), 56);
    const int log_height = gui.log_view().text_box().height();
    const int title_top = gui.card().title().mapTo(gui.window(), QPoint(0, 0)).y();

    gui.window()->resize(700, 760);
    run_posted_updates();
    EXPECT_EQ(header->height(), 56);
    // The window went from 460 to 760 high, and the text box must take all 300 of that.
    EXPECT_EQ(gui.log_view().text_box().height(), log_height + 300);
    EXPECT_EQ(gui.card().title().mapTo(gui.window(), QPoint(0, 0)).y(), title_top);
    // Layout items count from 0, the header; an area added above the footer shifts this index.
    QWidget* footer = gui.window()->layout()->itemAt(5)->widget();
    EXPECT_EQ(bottom_of(footer), 760);
}

}  // namespace
}  // namespace kaldri

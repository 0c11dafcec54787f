/*
 * Changes how marked widgets appear to screen readers. The mark functions store a number in a
 * dynamic property of the widget, and the factory given to Qt reads it when the widget's
 * accessible interface is first asked for. Qt keeps that interface, so marks must be set before
 * then.
 */
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace kaldri {
namespace {

constexpr const char* ROLE_PROPERTY = "kaldri_accessible_role";
constexpr int DECORATIVE = 1;
constexpr int TOP_LEVEL = 2;

// Nothing to read: no name, and not showing, which screen readers skip.
class DecorativeWidget : public QAccessibleWidget {
public:
    explicit DecorativeWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

QAccessibleInterface* interface_for(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // A widget without the property reads as 0, which is neither mark.
    switch (widget->property(ROLE_PROPERTY).toInt()) {
        // Qt takes ownership of what the factory returns.
        case DECORATIVE: return new DecorativeWidget(widget);
        case TOP_LEVEL: return new QAccessibleWidget(widget, QAccessible::Window);
        default: return nullptr;  // Qt's own
    }
}

}  // namespace

void install_accessibility() {
    static bool installed = false;  // UI thread only
    if (installed) return;
    installed = true;
    QAccessible::installFactory(interface_for);
}

void mark_decorative(QWidget& widget) { widget.setProperty(ROLE_PROPERTY, DECORATIVE); }

void mark_top_level(QWidget& widget) { widget.setProperty(ROLE_PROPERTY, TOP_LEVEL); }

}  // namespace kaldri

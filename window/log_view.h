#pragma once

#include <string>
#include <vector>

#include <QWidget>

class QAction;
class QMenu;
class QPlainTextEdit;

namespace kaldri {

// The activity log: its caption and the lines, the newest LINE_LIMIT of them,
// which the user can select and copy but not edit. UI thread only.
class LogView : public QWidget {
public:
    static constexpr int LINE_LIMIT = 300;

    LogView();

    // Adds the lines at the end, drops the oldest past the limit, and shows
    // the newest.
    void show_lines(const std::vector<std::string>& lines);

    // Whether the newest line is in view. A log at its end stays there when
    // its height changes (a list appears above it); one the user scrolled up
    // stays where the user put it.
    bool at_end() const { return at_end_; }

    const QPlainTextEdit& text_box() const { return *box_; }
    QPlainTextEdit& text_box() { return *box_; }

    // Adds `action` to the log's own menu, after Copy and Select All; the
    // menu shows it from then on. The view does not own it.
    void add_menu_action(QAction* action);
    // The log's menu as the user gets it: the text box's own, then the
    // actions added. The caller owns it.
    QMenu* make_menu();

private:
    QPlainTextEdit* box_ = nullptr;
    std::vector<QAction*> menu_actions_;
    bool at_end_ = true;
};

}  // namespace kaldri

#include <memory>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "log_view.h"
#include "look.h"

namespace kaldri {
namespace {

// The text of one message with newlines as its only line breaks. The
// document starts a new block at these characters too, and the line limit
// counts blocks: a CR from a yt-dlp line would otherwise cost a line of
// history. A newline stays: a message of the helper's own may span lines,
// while outside text reaches the log on one line already (as_one_line).
QString with_newlines_only(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const char16_t breaking : {u'\r', u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1'}) {
        text.replace(QChar(breaking), QChar(u' '));
    }
    return text;
}

}  // namespace

LogView::LogView() {
    using namespace palette;
    paint(*this, BG);
    auto* band_layout = new QVBoxLayout(this);
    band_layout->setContentsMargins(12, 0, 12, 0);
    band_layout->setSpacing(3);

    auto* caption = new QLabel("Activity Log");
    caption->setFont(ui_font(8));
    caption->setStyleSheet(QString("color: %1;").arg(MUTED));
    band_layout->addWidget(caption, 0, Qt::AlignLeft);

    auto* log_box = new QPlainTextEdit;
    log_box->setAccessibleName("Activity Log");
    log_box->setFont(mono_font(8));
    log_box->setFrameShape(QFrame::NoFrame);
    log_box->document()->setDocumentMargin(8);
    // An undo history would keep every line and every trim for the life of
    // the process; nobody can undo in a read-only log.
    log_box->document()->setUndoRedoEnabled(false);
    log_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the line still wraps instead of running off the side.
    log_box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines are added through a text cursor. The user can select and copy a
    // line (to send to support, say) but not type, and sees no text cursor;
    // the pointer stays an arrow.
    log_box->setReadOnly(true);
    log_box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    log_box->viewport()->setCursor(Qt::ArrowCursor);
    log_box->setStyleSheet(QString("QPlainTextEdit { background-color: %1; color: %2; border: none; }"
                                   "QScrollBar:vertical { background: %1; border: none; width: 12px; }"
                                   "QScrollBar::handle:vertical { background: %3; min-height: 20px; }"
                                   "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                   "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: %1; }")
                               .arg(CARD, LOG_FG, BORDER));
    band_layout->addWidget(log_box, 1);
    box_ = log_box;

    // The range changes when the box is resized or its lines rewrap; only
    // the user, or a new line, moves the position.
    QScrollBar& scroll = *box_->verticalScrollBar();
    QObject::connect(&scroll, &QScrollBar::valueChanged, this,
                     [this, &scroll](int value) { at_end_ = value == scroll.maximum(); });
    QObject::connect(&scroll, &QScrollBar::rangeChanged, this, [this, &scroll](int, int maximum) {
        if (at_end_) scroll.setValue(maximum);
    });
}

void LogView::show_lines(const std::vector<std::string>& lines) {
    // Lines past the limit in one burst would be trimmed at once: skip them.
    const std::size_t first = lines.size() > LINE_LIMIT ? lines.size() - LINE_LIMIT : 0;
    QString text;
    for (std::size_t i = first; i < lines.size(); ++i)
        text += with_newlines_only(QString::fromStdString(lines[i])) + '\n';

    QTextDocument& document = *box_->document();
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);

    // The text always ends with a newline, so the last block is empty and the
    // complete lines are one fewer than the blocks.
    const int line_count = document.blockCount() - 1;
    if (line_count > LINE_LIMIT) {
        // Positions, not block-by-block moves: each move lays out its block.
        QTextCursor oldest(&document);
        oldest.setPosition(document.findBlockByNumber(line_count - LINE_LIMIT).position(), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
    }

    QScrollBar& scroll = *box_->verticalScrollBar();
    scroll.setValue(scroll.maximum());
    at_end_ = true;
}

void LogView::add_menu_action(QAction* action) {
    if (menu_actions_.empty()) {
        box_->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(box_, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint& at) {
            const std::unique_ptr<QMenu> menu(make_menu());
            menu->exec(box_->viewport()->mapToGlobal(at));
        });
    }
    menu_actions_.push_back(action);
}

QMenu* LogView::make_menu() {
    QMenu* menu = box_->createStandardContextMenu();
    if (!menu_actions_.empty()) menu->addSeparator();
    for (QAction* action : menu_actions_) menu->addAction(action);
    return menu;
}

}  // namespace kaldri

/*
 * Shows the jobs that wait as rows, each with its own Cancel, and a last line counting those that
 * do not fit. Each new list replaces all the rows, unless the pointer is over them: then it is
 * held until the pointer leaves. Since a rebuild deletes the focused button too, the keyboard
 * focus is noted before and put back after.
 */
#include "waiting_list.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "job_status_text.h"
#include "look.h"
#include "utf8_text.h"

namespace kaldri {

namespace {

// The whole id in the rows' accessible names, up to this much.
constexpr std::size_t ID_NAMED_CHARS = 64;

std::string named_job(const WaitingJob& job) {
    return "Job " + as_one_line(cut_chars(job.job_id, ID_NAMED_CHARS)) + " \u00B7 " +
           as_one_line(cut_chars(job.video_url, VIDEO_URL_CHARS_SHOWN));
}

}  // namespace

std::string waiting_job_text(const WaitingJob& job) {
    // Both come from a page: one line each, whatever they hold.
    return "Job " + as_one_line(shown_job_id(job.job_id)) + " \u00B7 " +
           as_one_line(cut_chars(job.video_url, VIDEO_URL_CHARS_SHOWN));
}

WaitingList::WaitingList(CancelJob cancel_job, std::function<void()> on_change, QWidget* parent)
    : QWidget(parent), cancel_job_(std::move(cancel_job)), on_change_(std::move(on_change)) {
    setAccessibleName("Waiting jobs");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(2);
    // The rows have a layout of their own, so that a rebuild can empty it without touching the
    // line below them.
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    column->addLayout(rows_);
    more_ = new QLabel;
    more_->setFont(ui_font(8));
    more_->setStyleSheet(QString("color: %1;").arg(palette::MUTED));
    more_->hide();
    column->addWidget(more_);
    hide();
}

// Holding the list keeps a Cancel from moving under the pointer just before a click. Only the
// newest held list counts, and the count and the buttons stay those of the rows on screen. An
// empty list is shown at once and drops a held one.
void WaitingList::show_jobs(const std::vector<WaitingJob>& jobs) {
    if (pointer_over_ && isVisible() && !jobs.empty()) {
        held_ = jobs;
        return;
    }
    held_.reset();
    rebuild(jobs);
}

void WaitingList::enterEvent(QEnterEvent* event) {
    pointer_over_ = true;
    QWidget::enterEvent(event);
}

void WaitingList::leaveEvent(QEvent* event) {
    pointer_over_ = false;
    // Qt is still telling the rows that the pointer left them: they may not
    // be deleted before it is done, so the newest list shows just after.
    if (held_) QMetaObject::invokeMethod(this, &WaitingList::show_held, Qt::QueuedConnection);
    QWidget::leaveEvent(event);
}

void WaitingList::show_held() {
    if (!held_ || pointer_over_) return;  // shown already, or the pointer came back
    const std::vector<WaitingJob> jobs = std::move(*held_);
    // A moved-from optional still has a value: without the reset, a second queued call, after the
    // pointer left twice, would rebuild from an emptied list.
    held_.reset();
    rebuild(jobs);
}

// Deletes the old rows at once, so it must not run while one of them is still handling an event or
// a click.
void WaitingList::rebuild(const std::vector<WaitingJob>& jobs) {
    // Read first: the search needs the old buttons and their place in the focus chain.
    const std::optional<FocusedRow> focused = focused_row();
    count_ = jobs.size();
    cancels_.clear();
    serials_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both go; the row takes its label
        // and button with it.
        delete item->widget();
        delete item;
    }
    const std::size_t shown = std::min(jobs.size(), MAX_ROWS);
    for (std::size_t i = 0; i < shown; ++i) rows_->addWidget(make_row(jobs[i], i + 1));
    const std::size_t rest = jobs.size() - shown;
    more_->setText(QString::fromStdString("and " + std::to_string(rest) + " more waiting"));
    more_->setVisible(rest > 0);
    setVisible(!jobs.empty());
    // Runs once the new buttons exist and before one of them gets the focus.
    if (on_change_) on_change_();
    if (focused) restore_focus(*focused);
}

// Gives nothing when no row's Cancel has the focus, so a rebuild never pulls the focus into the
// list. Otherwise it walks the focus chain from the last Cancel to the first visible, enabled
// widget outside the list that Tab can reach; coming full circle means there is none.
std::optional<WaitingList::FocusedRow> WaitingList::focused_row() const {
    const QWidget* focus = QApplication::focusWidget();
    for (std::size_t i = 0; i < cancels_.size(); ++i) {
        if (cancels_[i] != focus) continue;
        // What takes the focus after the rows, found while they are there.
        QWidget* past = cancels_.back()->nextInFocusChain();
        while (past != cancels_.back() && (isAncestorOf(past) || !(past->focusPolicy() & Qt::TabFocus) ||
                                           !past->isEnabled() || !past->isVisibleTo(window()))) {
            past = past->nextInFocusChain();
        }
        return FocusedRow{serials_[i], i, past == cancels_.back() ? nullptr : past};
    }
    return std::nullopt;
}

// The same job's Cancel if it still has a row, else the one now in its place. With rows 7, 8, 9
// and the focus on 8, a new list 7, 9 focuses 9, and a list of 7 alone focuses 7. With no rows
// left, the focus goes to the widget found past them.
void WaitingList::restore_focus(const FocusedRow& was) {
    const auto same_job = std::find(serials_.begin(), serials_.end(), was.serial);
    if (same_job != serials_.end()) {
        cancels_[static_cast<std::size_t>(same_job - serials_.begin())]->setFocus(Qt::OtherFocusReason);
    } else if (!cancels_.empty()) {
        cancels_[std::min(was.place, cancels_.size() - 1)]->setFocus(Qt::OtherFocusReason);
    } else if (was.past_rows) {
        was.past_rows->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* WaitingList::make_row(const WaitingJob& job, std::size_t place) {
    auto* row = new QWidget;
    paint(*row, palette::CARD);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(8);

    const QString text = QString::fromStdString(waiting_job_text(job));
    auto* label = new QLabel(QString::fromUtf8("Waiting \u00B7 ") + text);
    label->setFont(ui_font(8));
    label->setStyleSheet(QString("color: %1;").arg(palette::MUTED));
    label->setTextFormat(Qt::PlainText);
    // Whole, and with its place: two rows never have one name.
    const QString named = QString::fromStdString(std::to_string(place) + ": " + named_job(job));
    label->setAccessibleName("Waiting job " + named);
    layout->addWidget(label, 1);

    auto* cancel = new QPushButton("Cancel");
    cancel->setFont(ui_font(8));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setAccessibleName("Cancel waiting job " + named);
    cancel->setStyleSheet(card_button_sheet(2, 10));
    press_with_return(*cancel);
    // Copied, because `job` belongs to the caller's list, which may be gone by the time of the
    // click.
    const std::uint64_t serial = job.serial;
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this, cancel, serial] {
        // Once is enough: the next list leaves it out.
        cancel->setEnabled(false);
        if (cancel_job_) cancel_job_(serial);
    });
    layout->addWidget(cancel);
    // One entry in each per row, in the same order: the focus code finds a button by its serial's
    // index.
    cancels_.push_back(cancel);
    serials_.push_back(job.serial);
    return row;
}

}  // namespace kaldri

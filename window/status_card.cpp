#include "status_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "failure_reason.h"
#include "job_status_text.h"
#include "look.h"
#include "status_dot.h"
#include "waiting_list.h"

namespace kaldri {
namespace {

const char* dot_color(StatusState state) {
    switch (state) {
        case StatusState::ready: return palette::GREEN;
        case StatusState::error: return palette::RED;
        case StatusState::working: return palette::ACCENT;
        case StatusState::starting: break;
    }
    return palette::YELLOW;
}

// A line of plain words below the card, hidden until it has something to
// say; `name` is what a screen reader calls it.
QLabel* note_below(const char* color, const char* name) {
    auto* note = new QLabel;
    note->setFont(ui_font(8));
    note->setStyleSheet(QString("color: %1; padding-top: 4px;").arg(color));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAccessibleName(name);
    note->hide();
    return note;
}

// Below this the rate is mostly the start's noise.
constexpr std::chrono::milliseconds RATE_AFTER{1000};

}  // namespace

StatusCard::StatusCard(int port, CancelJob cancel_job, std::function<void()> on_change)
    : cancel_job_(std::move(cancel_job)), on_change_(std::move(on_change)) {
    using namespace palette;
    paint(*this, BG);
    auto* band_layout = new QVBoxLayout(this);
    band_layout->setContentsMargins(12, 8, 12, 0);

    auto* card = new QWidget;
    paint(*card, CARD);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 0, 10);
    row->setSpacing(8);

    dot_ = new StatusDot;
    dot_->setFont(ui_font(18));
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* column = new QWidget;
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    title_ = new QLabel;
    title_->setFont(ui_font(11, true));
    title_->setStyleSheet(QString("color: %1;").arg(TEXT));
    sub_ = new QLabel;
    sub_->setFont(ui_font(8));
    sub_->setStyleSheet(QString("color: %1;").arg(MUTED));
    // A job's id comes from a page: shown as it is, never as markup.
    title_->setTextFormat(Qt::PlainText);
    sub_->setTextFormat(Qt::PlainText);
    column_layout->addWidget(title_, 0, Qt::AlignLeft);
    column_layout->addWidget(sub_, 0, Qt::AlignLeft);
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addStretch(1);

    cancel_button_ = new QPushButton("Cancel");
    cancel_button_->setFont(ui_font(9));
    cancel_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_->setStyleSheet(card_button_sheet(4, 12));
    press_with_return(*cancel_button_);
    cancel_button_->hide();
    QObject::connect(cancel_button_, &QPushButton::clicked, [this] { on_cancel(); });
    row->addWidget(cancel_button_, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    band_layout->addWidget(card);

    // Shown only while jobs wait: with none, the window is as it always was.
    waiting_list_ = new WaitingList(
        [this](std::uint64_t serial) {
            if (cancel_job_) cancel_job_(serial);
        },
        [this] {
            if (on_change_) on_change_();
        });
    band_layout->addWidget(waiting_list_);

    // Shown only after a job failed: the card itself keeps its states.
    last_failure_ = note_below(palette::YELLOW, "Last job");
    band_layout->addWidget(last_failure_);
    // Shown only while something stops jobs that the user can mend.
    notices_ = note_below(palette::TEXT, "What to do");
    band_layout->addWidget(notices_);
    show_status({"Starting...", "Port " + std::to_string(port) + " \u2014 please wait", StatusState::starting});
}

void StatusCard::show_status(const StatusUpdate& status) {
    status_ = status;
    // A failure shows at once, even over a running job.
    if (!shown_job_ || status_.state == StatusState::error) show_idle_card();
}

void StatusCard::show_notice(Notice which, const std::string& text) {
    notice_texts_.at(static_cast<std::size_t>(which)) = text;
    QStringList shown;
    for (const std::string& notice : notice_texts_) {
        if (!notice.empty()) shown << QString::fromStdString(notice);
    }
    notices_->setText(shown.join('\n'));
    notices_->setVisible(!shown.isEmpty());
    if (on_change_) on_change_();
}

void StatusCard::show_tool_fetch(const std::optional<ToolFetchProgress>& fetch) {
    shown_fetch_ = fetch;
    if (!shown_job_) show_idle_card();
}

void StatusCard::show_idle_card() {
    if (shown_fetch_) {
        const StatusTexts texts = tool_fetch_texts(*shown_fetch_);
        show_card(texts.title, texts.sub, StatusState::working);
    } else {
        show_card(status_.title, status_.sub, status_.state);
    }
}

void StatusCard::show_job(const JobProgress& job, std::chrono::steady_clock::time_point now) {
    if (job.state == JobState::finished || job.state == JobState::queued) {
        // A late word from an earlier job changes nothing. The end of a later
        // one takes the card back too: the card keeps only the newest word,
        // so a job that began and ended between two refreshes is seen only
        // by its end.
        if (shown_job_ && job.serial < shown_job_->serial) return;
        shown_job_.reset();
        cancel_button_->hide();
        show_idle_card();
        return;
    }
    // A new job gets a Cancel of its own; a new phase starts its rate afresh.
    const bool new_job = !shown_job_ || shown_job_->serial != job.serial;
    if (new_job) cancel_button_->setEnabled(true);
    if (new_job || shown_job_->state != job.state) shown_job_ = ShownJob{job.serial, job.state, now, job.done_bytes};
    std::optional<std::uint64_t> rate;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - shown_job_->phase_start);
    if (elapsed >= RATE_AFTER) {
        const std::uint64_t moved = job.done_bytes - std::min(job.done_bytes, shown_job_->phase_start_bytes);
        rate = moved * 1000 / static_cast<std::uint64_t>(elapsed.count());
    }
    cancel_button_->show();
    // A failure stays on the card; the job may still be cancelled.
    if (status_.state == StatusState::error) return;
    const StatusTexts texts = job_status_texts(job, rate);
    show_card(texts.title, texts.sub, StatusState::working);
}

void StatusCard::show_job_end(const JobProgress& job) {
    if (job.serial < last_end_serial_) return;
    last_end_serial_ = job.serial;
    const std::optional<FailureReason>& failure = job.failure;
    const std::string_view words = failure ? facts_of(*failure).words : std::string_view();
    if (!failure) {
        last_failure_->hide();  // a job that succeeded: what went wrong before no longer matters
    } else if (!words.empty()) {
        last_failure_->setText("Last job: " + QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())));
        last_failure_->show();
    }
    if (on_change_) on_change_();
}

void StatusCard::show_card(const std::string& title, const std::string& sub, StatusState state) {
    title_->setText(QString::fromStdString(title));
    sub_->setText(QString::fromStdString(sub));
    if (on_change_) on_change_();
    dot_->setStyleSheet(QString("color: %1;").arg(dot_color(state)));
}

void StatusCard::show_waiting(const std::vector<WaitingJob>& waiting) { waiting_list_->show_jobs(waiting); }

std::vector<QWidget*> StatusCard::focus_order() const {
    std::vector<QWidget*> order{cancel_button_};
    for (QPushButton* cancel : waiting_list_->cancel_buttons()) order.push_back(cancel);
    return order;
}

QString StatusCard::tooltip() const {
    // With a job running, the tooltip carries its progress too; with jobs
    // behind it, how many; after a failure, what went wrong.
    QString tip = shown_job_ ? title_->text() + "\n" + sub_->text() : title_->text();
    if (const std::size_t waiting = waiting_list_->count()) {
        tip += QString::fromStdString("\n" + std::to_string(waiting) + (waiting == 1 ? " job waits" : " jobs wait"));
    }
    if (!last_failure_->isHidden()) tip += "\n" + last_failure_->text();
    if (!notices_->isHidden()) tip += "\n" + notices_->text();
    return tip;
}

void StatusCard::on_cancel() {
    if (!shown_job_) return;
    // One press is enough; a second could only reach the same job.
    cancel_button_->setEnabled(false);
    if (cancel_job_) cancel_job_(shown_job_->serial);
}

}  // namespace kaldri

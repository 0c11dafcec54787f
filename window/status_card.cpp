#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "failure_words.h"
#include "helper_gui.h"
#include "job_status_text.h"
#include "look.h"
#include "waiting_list.h"

namespace kaldri {
namespace {

// The dot's colour, and its name for a screen reader, which the glyph
// says nothing to.
struct DotLook {
    const char* color;
    const char* name;
};
DotLook dot_look(StatusState state) {
    switch (state) {
        case StatusState::ready: return {KALDRIHelperGUI::GREEN, "Ready"};
        case StatusState::error: return {KALDRIHelperGUI::RED, "Error"};
        case StatusState::working: return {KALDRIHelperGUI::ACCENT, "Working"};
        case StatusState::starting: break;
    }
    return {KALDRIHelperGUI::YELLOW, "Starting"};
}

// Below this the rate is mostly the start's noise.
constexpr std::chrono::milliseconds RATE_AFTER{1000};

}  // namespace

void KALDRIHelperGUI::build_status_card(QBoxLayout& areas) {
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
    // A job's id comes from a page: shown as it is, never as markup.
    status_title->setTextFormat(Qt::PlainText);
    status_sub->setTextFormat(Qt::PlainText);
    column_layout->addWidget(status_title, 0, Qt::AlignLeft);
    column_layout->addWidget(status_sub, 0, Qt::AlignLeft);
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addStretch(1);

    cancel_button = new QPushButton("Cancel");
    cancel_button->setFont(ui_font(9));
    cancel_button->setCursor(Qt::PointingHandCursor);
    cancel_button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 4px; padding: 4px 12px; }"
                                         "QPushButton:disabled { color: %4; }")
                                     .arg(CARD, TEXT, BORDER, MUTED));
    cancel_button->hide();
    QObject::connect(cancel_button, &QPushButton::clicked, [this] { on_cancel(); });
    row->addWidget(cancel_button, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    band_layout->addWidget(card);

    // Shown only while jobs wait: with none, the window is as it always was.
    waiting_list = new WaitingList([this](std::uint64_t serial) {
        if (cancel_job_) cancel_job_(serial);
    });
    band_layout->addWidget(waiting_list);

    // Shown only after a job failed: the card itself keeps its states.
    last_failure = new QLabel;
    last_failure->setFont(ui_font(8));
    last_failure->setStyleSheet(QString("color: %1; padding-top: 4px;").arg(YELLOW));
    last_failure->setTextFormat(Qt::PlainText);
    last_failure->setWordWrap(true);
    last_failure->setAccessibleName("Last job");
    last_failure->hide();
    band_layout->addWidget(last_failure);
    areas.addWidget(band);

    show_status({"Starting...", "Port " + std::to_string(port_) + " \u2014 please wait", StatusState::starting});
}

void KALDRIHelperGUI::show_status(const StatusUpdate& status) {
    status_ = status;
    // A failure shows at once, even over a running job.
    if (!shown_job_ || status_.state == StatusState::error) show_idle_card();
}

void KALDRIHelperGUI::show_tool_fetch(const std::optional<ToolFetchProgress>& fetch) {
    shown_fetch_ = fetch;
    if (!shown_job_) show_idle_card();
}

void KALDRIHelperGUI::show_idle_card() {
    if (shown_fetch_) {
        const StatusTexts texts = tool_fetch_texts(*shown_fetch_);
        show_card(texts.title, texts.sub, StatusState::working);
    } else {
        show_card(status_.title, status_.sub, status_.state);
    }
}

void KALDRIHelperGUI::show_job(const JobProgress& job, std::chrono::steady_clock::time_point now) {
    if (job.state == JobState::finished || job.state == JobState::queued) {
        // A late word from an earlier job changes nothing. The end of a later
        // one takes the card back too: the window keeps only the newest word,
        // so a job that began and ended between two refreshes is seen only
        // by its end.
        if (shown_job_ && job.serial < shown_job_->serial) return;
        shown_job_.reset();
        cancel_button->hide();
        if (job.state == JobState::finished) show_last_failure(job.failure);
        show_idle_card();
        return;
    }
    // A new job gets a Cancel of its own; a new phase starts its rate afresh.
    const bool new_job = !shown_job_ || shown_job_->serial != job.serial;
    if (new_job) cancel_button->setEnabled(true);
    if (new_job || shown_job_->state != job.state) shown_job_ = ShownJob{job.serial, job.state, now, job.done_bytes};
    std::optional<std::uint64_t> rate;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - shown_job_->phase_start);
    if (elapsed >= RATE_AFTER) {
        const std::uint64_t moved = job.done_bytes - std::min(job.done_bytes, shown_job_->phase_start_bytes);
        rate = moved * 1000 / static_cast<std::uint64_t>(elapsed.count());
    }
    cancel_button->show();
    // A failure stays on the card; the job may still be cancelled.
    if (status_.state == StatusState::error) return;
    const StatusTexts texts = job_status_texts(job, rate);
    show_card(texts.title, texts.sub, StatusState::working);
}

void KALDRIHelperGUI::show_last_failure(const std::optional<FailureReason>& failure) {
    const std::string words = failure ? failure_words(*failure) : std::string();
    if (!failure) {
        last_failure->hide();  // a job that succeeded: what went wrong before no longer matters
    } else if (!words.empty()) {
        last_failure->setText(QString::fromStdString("Last job: " + words));
        last_failure->show();
    }
}

void KALDRIHelperGUI::show_card(const std::string& title, const std::string& sub, StatusState state) {
    status_title->setText(QString::fromStdString(title));
    status_sub->setText(QString::fromStdString(sub));
    update_tooltip();
    const DotLook look = dot_look(state);
    dot->setStyleSheet(QString("color: %1;").arg(look.color));
    dot->setAccessibleName(look.name);
}

void KALDRIHelperGUI::show_waiting(const std::vector<WaitingJob>& waiting) {
    waiting_list->show_jobs(waiting);
    update_tooltip();
}

void KALDRIHelperGUI::update_tooltip() {
    if (!tray_icon) return;
    // With a job running, the tooltip carries its progress too; with jobs
    // behind it, how many; after a failure, what went wrong.
    QString tip = shown_job_ ? status_title->text() + "\n" + status_sub->text() : status_title->text();
    if (const std::size_t waiting = waiting_list->count()) {
        tip += QString::fromStdString("\n" + std::to_string(waiting) + (waiting == 1 ? " job waits" : " jobs wait"));
    }
    if (!last_failure->isHidden()) tip += "\n" + last_failure->text();
    tray_icon->setToolTip(tip);
}

void KALDRIHelperGUI::on_cancel() {
    if (!shown_job_) return;
    // One press is enough; a second could only reach the same job.
    cancel_button->setEnabled(false);
    if (cancel_job_) cancel_job_(shown_job_->serial);
}

}  // namespace kaldri

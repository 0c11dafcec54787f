#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "job_progress.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kaldri {

// The jobs that wait behind the running one, below the status card: each
// with its name, its video address and a Cancel of its own. Hidden while none
// waits. UI thread only.
class WaitingList : public QWidget {
public:
    // Rows shown at most; the rest are counted on one line below them.
    static constexpr std::size_t MAX_ROWS = 5;

    using CancelJob = std::function<void(std::uint64_t serial)>;

    // `on_change` runs whenever the rows changed.
    explicit WaitingList(CancelJob cancel_job, std::function<void()> on_change = {}, QWidget* parent = nullptr);

    // The newest list, in the order the jobs arrived. While the pointer is
    // over the rows they stay as they are, so that no row moves under a
    // click: the newest list shows once it leaves, and a click meanwhile
    // cancels the job whose row was clicked, or nothing if it is over.
    void show_jobs(const std::vector<WaitingJob>& jobs);

    std::size_t count() const { return count_; }

    // The rows' Cancels, top to bottom, as the keyboard reaches them.
    const std::vector<QPushButton*>& cancel_buttons() const { return cancels_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The list held while the pointer was over the rows, once it has left.
    void show_held();
    void rebuild(const std::vector<WaitingJob>& jobs);
    QWidget* make_row(const WaitingJob& job, std::size_t place);
    // Where the keyboard's focus goes when the row it was on is gone: the
    // same job's row, else the row now in its place, else what follows the
    // list.
    struct FocusedRow {
        std::uint64_t serial;
        std::size_t place;
        QWidget* past_rows;
    };
    std::optional<FocusedRow> focused_row() const;
    void restore_focus(const FocusedRow& was);

    const CancelJob cancel_job_;
    const std::function<void()> on_change_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<QPushButton*> cancels_;   // one a row
    std::vector<std::uint64_t> serials_;  // the rows' jobs
    QLabel* more_ = nullptr;
    std::size_t count_ = 0;
    bool pointer_over_ = false;
    std::optional<std::vector<WaitingJob>> held_;  // the newest list, while the pointer is over the rows
};

// "Job quenlow-…b-0001 · https://www.youtube.com/watch?v=…": a waiting job on
// one line, its id by its start and its end (ids often differ only there),
// its address cut as the log cuts it.
std::string waiting_job_text(const WaitingJob& job);

}  // namespace kaldri

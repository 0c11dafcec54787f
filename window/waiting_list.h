#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "job_progress.h"

class QLabel;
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

    explicit WaitingList(CancelJob cancel_job, QWidget* parent = nullptr);

    // The newest list, in the order the jobs arrived.
    void show_jobs(const std::vector<WaitingJob>& jobs);

    std::size_t count() const { return count_; }

private:
    QWidget* make_row(const WaitingJob& job);

    const CancelJob cancel_job_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* more_ = nullptr;
    std::size_t count_ = 0;
};

// "Job abcdefgh... · https://www.youtube.com/watch?v=…": a waiting job on one
// line, its address cut as the log cuts it.
std::string waiting_job_text(const WaitingJob& job);

}  // namespace kaldri

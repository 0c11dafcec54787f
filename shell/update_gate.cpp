/*
 * Keeps at most one relaunch while jobs are busy, and runs it when the last one ends.
 */
#include "update_gate.h"

#include <utility>

namespace kaldri {

bool UpdateGate::postpone(std::function<void()> relaunch) {
    const MutexLock lock(mutex_);
    if (!any_busy_) return false;
    held_ = std::move(relaunch);
    return true;
}

void UpdateGate::on_job(const JobProgress& progress) {
    std::function<void()> relaunch;
    {
        const MutexLock lock(mutex_);
        any_busy_ = busy_.update(progress);
        // The exchange empties `held_`, so the relaunch cannot run twice.
        if (!any_busy_) relaunch = std::exchange(held_, nullptr);
    }
    if (relaunch) relaunch();
}

}  // namespace kaldri

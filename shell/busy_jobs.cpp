/*
 * Keeps the serials of working jobs in a set, so repeated reports of one job count once.
 */
#include "busy_jobs.h"

namespace kaldri {

bool BusyJobs::update(const JobProgress& progress) {
    if (progress.state == JobState::finished || progress.state == JobState::queued) {
        serials_.erase(progress.serial);
    } else {
        serials_.insert(progress.serial);
    }
    return !serials_.empty();
}

}  // namespace kaldri

#pragma once

#include <cstdint>
#include <set>

#include "job_progress.h"

namespace kaldri {

// Which jobs are at work: preparing, downloading or uploading. A job that
// waits its turn is not, nor one that has finished. Not locked: its owner
// guards it.
class BusyJobs {
public:
    // Takes one job's progress; whether any job is at work afterwards.
    bool update(const JobProgress& progress);

private:
    std::set<std::uint64_t> serials_;
};

}  // namespace kaldri

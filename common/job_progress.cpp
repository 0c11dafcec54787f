#include "job_progress.h"

namespace kaldri {

const char* job_state_name(JobState state) {
    switch (state) {
        case JobState::queued: return "queued";
        case JobState::preparing: return "preparing";
        case JobState::downloading: return "downloading";
        case JobState::uploading: return "uploading";
        case JobState::finished: return "finished";
    }
    return "finished";
}

}  // namespace kaldri

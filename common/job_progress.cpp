/*
 * Gives the log, the window and the page their short texts for a job's state and id.
 */
#include "job_progress.h"

#include "utf8_text.h"

namespace kaldri {

const char* job_state_name(JobState state) {
    switch (state) {
        case JobState::queued: return "queued";
        case JobState::preparing: return "preparing";
        case JobState::downloading: return "downloading";
        case JobState::uploading: return "uploading";
        case JobState::finished: return "finished";
    }
    // Reached only by a value outside the enum.
    return "finished";
}

std::string job_short_name(const std::string& job_id) { return "Job " + cut_chars(job_id, JOB_ID_CHARS_SHOWN) + "..."; }

}  // namespace kaldri

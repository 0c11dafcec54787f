#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "failure_reason.h"

namespace kaldri {

// Where a job is, from the moment its request has arrived.
enum class JobState {
    queued,       // waits for the jobs ahead of it
    preparing,    // waits for the helper to get a tool it needs (yt-dlp, a newer one, Deno)
    downloading,  // the downloader runs
    uploading,    // the file is being sent
    finished,     // over, whatever the outcome: it no longer counts as a job
};

// "queued", "preparing", "downloading", "uploading", "finished": the names
// the page reads.
const char* job_state_name(JobState state);

// A job as those who watch it see it, at one moment. The serial tells apart
// two jobs that carry the same id.
struct JobProgress {
    std::uint64_t serial = 0;
    std::string job_id;
    JobState state = JobState::queued;
    std::uint64_t done_bytes = 0;              // of the current phase
    std::optional<std::uint64_t> total_bytes;  // of the current phase, when known
    std::string tool;                          // while preparing: the tool fetched, "yt-dlp" or "deno"
    std::optional<FailureReason> failure;      // once finished: why it failed, if it did
};

// A job that waits for those ahead of it, as the window lists it.
struct WaitingJob {
    std::uint64_t serial = 0;
    std::string job_id;
    std::string video_url;
};

// The log and the window show this much of a job's id where they name it
// short, and of its video address.
constexpr std::size_t JOB_ID_CHARS_SHOWN = 8;
constexpr std::size_t VIDEO_URL_CHARS_SHOWN = 55;

// How the log and the window name a job: "Job " and the start of its id.
std::string job_short_name(const std::string& job_id);

}  // namespace kaldri

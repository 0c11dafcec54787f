#pragma once

#include <chrono>
#include <cstddef>

namespace kaldri {

// What the jobs may take: the bounds the entry point sets, beside the
// listener's and the tools'.
struct JobLimits {
    // The upload's connect, and any stretch of it without progress; a slow
    // upload that keeps moving is never cut off.
    std::chrono::seconds upload_timeout{300};
    // Jobs that may wait behind the running one; one more is refused as it
    // arrives. Well below the listener's connections, so that a health check
    // and a progress call always find one free.
    std::size_t max_waiting_jobs = 64;
};

// The most of a server's answer to an upload that a job keeps.
inline constexpr std::size_t MAX_SERVER_ANSWER_BYTES = std::size_t{64} * 1024;

// Error reports kept from one download; past them, one line says that the
// rest were dropped.
inline constexpr std::size_t MAX_DOWNLOAD_REPORTS = 100;

// How much of a text from outside (an error, a server's answer) each of a
// job's lines and answers shows, in characters as cut_chars counts them. A
// job's id and video address are cut as the window cuts them
// (JOB_ID_CHARS_SHOWN, VIDEO_URL_CHARS_SHOWN).
namespace shown_chars {
inline constexpr std::size_t DETAIL = 200;           // an error's detail, in the page's answer
inline constexpr std::size_t LINE_REASON = 80;       // an error, on the job's "ERROR: " line
inline constexpr std::size_t NO_AUDIO_DETAIL = 300;  // the download's errors, when no audio came
inline constexpr std::size_t SERVER_ANSWER = 150;    // a server's answer to an upload it refused
inline constexpr std::size_t REPORT = 100;           // one of the download's error reports, as a warning
inline constexpr std::size_t FOLDER_ERROR = 160;     // why a job's folder stayed
}  // namespace shown_chars

}  // namespace kaldri

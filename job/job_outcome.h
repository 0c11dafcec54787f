#pragma once

#include <stdexcept>
#include <string>

#include "failure_reason.h"

namespace kaldri {

// Why a job failed, in the job's own terms; the routes decide what the page
// hears for each.
enum class JobFailureKind {
    download_failed,  // the downloader could not fetch the video
    download_error,   // the downloader could not be run, or broke
    no_audio,         // it ended without an audio file
    upload_error,     // the upload server could not be reached, or did not answer
    server_rejected,  // it answered with another status than 200
    cancelled,        // the window's Cancel, or the page left
    internal,         // the helper itself failed
};

// A job that uploaded its file and had the server's 200.
struct JobDone {
    std::string job_id;
};

// A job that ended without the server's 200. `detail` is what the page is
// told; `line` the job's one activity line about it (empty: written already).
class JobFailure : public std::runtime_error {
public:
    // `reason` is the kind's own, unless the kind has several.
    JobFailure(JobFailureKind kind, std::string detail, std::string line)
        : JobFailure(kind, reason_of(kind), std::move(detail), std::move(line)) {}
    JobFailure(JobFailureKind kind, FailureReason reason, std::string detail, std::string line)
        : std::runtime_error(detail), kind_(kind), reason_(reason), detail_(std::move(detail)), line_(std::move(line)) {
    }

    JobFailureKind kind() const noexcept { return kind_; }
    FailureReason reason() const noexcept { return reason_; }
    const std::string& detail() const noexcept { return detail_; }
    const std::string& line() const noexcept { return line_; }

private:
    static FailureReason reason_of(JobFailureKind kind) noexcept {
        switch (kind) {
            case JobFailureKind::no_audio: return FailureReason::no_audio;
            case JobFailureKind::upload_error: return FailureReason::upload_failed;
            case JobFailureKind::server_rejected: return FailureReason::upload_rejected;
            case JobFailureKind::cancelled: return FailureReason::cancelled;
            case JobFailureKind::internal: return FailureReason::internal;
            case JobFailureKind::download_failed:
            case JobFailureKind::download_error: break;
        }
        return FailureReason::download_failed;
    }

    JobFailureKind kind_;
    FailureReason reason_;
    std::string detail_;
    std::string line_;
};

}  // namespace kaldri

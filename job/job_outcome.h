#pragma once

#include <stdexcept>
#include <string>

#include "failure_reason.h"

namespace kaldri {

// A job that uploaded its file and had the server's 200.
struct JobDone {
    std::string job_id;
};

// A job that ended without the server's 200. `detail` is what the page is
// told; `line` the job's one activity line about it (empty: written already).
class JobFailure : public std::runtime_error {
public:
    JobFailure(FailureReason reason, std::string detail, std::string line)
        : std::runtime_error(detail), reason_(reason), detail_(std::move(detail)), line_(std::move(line)) {}

    // Decides the answer's status and everything else a page or the window
    // makes of the failure (facts_of).
    FailureReason reason() const noexcept { return reason_; }
    const std::string& detail() const noexcept { return detail_; }
    const std::string& line() const noexcept { return line_; }

private:
    FailureReason reason_;
    std::string detail_;
    std::string line_;
};

}  // namespace kaldri

#pragma once

#include <stdexcept>
#include <string>

namespace kaldri {

// A handler's failure as the page sees it: the HTTP layer alone turns it into
// an answer with this status and a JSON body {"detail": detail}, with
// "reason": reason beside it when there is one.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, std::string detail, std::string reason = {})
        : std::runtime_error(detail), status_(status), detail_(std::move(detail)), reason_(std::move(reason)) {}

    int status() const noexcept { return status_; }
    const std::string& detail() const noexcept { return detail_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    int status_;
    std::string detail_;
    std::string reason_;
};

}  // namespace kaldri

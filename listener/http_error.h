#pragma once

#include <stdexcept>
#include <string>

namespace kaldri {

// A handler's failure as the page sees it: the HTTP layer alone turns it into
// an answer with this status and a JSON body {"detail": detail}.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, std::string detail)
        : std::runtime_error(detail), status_(status), detail_(std::move(detail)) {}

    int status() const noexcept { return status_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    int status_;
    std::string detail_;
};

}  // namespace kaldri

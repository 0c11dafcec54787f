#pragma once

#include <exception>
#include <string>

namespace kaldri {

// What the window shows when the listener cannot start or stops with an error.
struct StartFailure {
    std::string title;
    std::string sub;
    std::string line;
    // What the user can do about it, in plain words, when the helper knows.
    std::string remedy;
};

// Only an operating-system error (std::system_error) whose code is "address in
// use" is the busy port, whatever language its text is in; every other failure
// is a start-up error with its text, cut to 60 characters for the subtitle.
StartFailure describe_start_failure(const std::exception_ptr& error, int port);

}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "mutex.h"

namespace kaldri {

// Where the listener's own diagnostics go (a refusal, an unexpected error, the
// listener stopping): one line each, never to the activity log. The program
// sends them to standard error; called on the network or handler thread.
using ListenerDiagnostics = std::function<void(const std::string& line)>;

// Passes at most `per_second` lines a second on to `sink`, so that a flood of
// refused connections cannot flood the system's log; the first line to pass
// after some were left out says how many. May be called from any thread.
class DiagnosticsLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DiagnosticsLimiter(ListenerDiagnostics sink, std::size_t per_second = 5,
                                Clock clock = std::chrono::steady_clock::now);

    void operator()(const std::string& line);

private:
    ListenerDiagnostics sink_;
    std::size_t per_second_;
    Clock clock_;
    Mutex mutex_;
    std::deque<std::chrono::steady_clock::time_point> passed_ GUARDED_BY(mutex_);  // the last second's lines
    std::size_t left_out_ GUARDED_BY(mutex_) = 0;
};

// A header value or other outside text made safe for a diagnostic line:
// quoted, cut to its first `max_chars` characters, control bytes, quotes and
// backslashes escaped, invalid UTF-8 replaced.
std::string printable(std::string_view text, std::size_t max_chars = 120);

}  // namespace kaldri

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kaldri {

// What a capture of standard error kept for its caller.
struct CaughtLines {
    std::string text;           // the caller's lines, each ending with a newline
    std::uint64_t dropped = 0;  // bytes of the caller's lines past the bound
};

// Runs `work` with the process's standard error (fd 2) caught in a file of
// its own: for a library that prints its diagnostics straight to fd 2, so
// that they reach the helper's own. The lines `is_callers` picks come back,
// `max_bytes` of them at most; whatever else was written meanwhile (another
// thread's lines) goes on to the real standard error unchanged once the work
// is over. One capture at a time; any thread.
CaughtLines with_stderr_caught(const std::function<void()>& work,
                               const std::function<bool(std::string_view line)>& is_callers,
                               std::size_t max_bytes = 4096);

}  // namespace kaldri

#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kaldri {

// Runs `work` with the process's standard error (fd 2) caught in a file of
// its own, and returns what was written to it meanwhile, `max_bytes` at most.
// For a library that prints its diagnostics straight to fd 2, so that they
// reach the helper's own. Whatever another thread writes meanwhile is caught
// with them, not lost. One capture at a time; any thread.
std::string with_stderr_caught(const std::function<void()>& work, std::size_t max_bytes = 4096);

}  // namespace kaldri

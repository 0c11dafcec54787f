#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kaldri {

// The longest line of a child's output that is kept, in bytes. A line is a
// memory bound here, not text: whoever shows it cuts it in characters.
inline constexpr std::size_t MAX_LINE = 64 * 1024;

struct ChildExit {
    bool signaled = false;
    int code = 0;  // the exit status, or the signal that ended the child
};

// Runs `program` with `args` (no shell), in a process group of its own, and
// waits for it. Both output streams are read while it runs, so a chatty child
// never blocks on a full pipe; each line of its standard error, cut to its
// first MAX_LINE bytes, goes to `on_stderr_line` on the calling thread;
// standard output is discarded.
//
// On Linux the child is killed when the calling *thread* ends: call this from
// a thread that lives as long as the listener. Throws std::system_error when
// the child cannot be started, exec's reason included.
ChildExit run_child(const std::string& program, const std::vector<std::string>& args,
                    const std::function<void(const std::string&)>& on_stderr_line);

// Kills the process group of every child running now. Safe to call from any
// thread, at any time, also while the process is about to end.
void kill_running_children();

}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "child_box.h"
#include "mutex.h"

namespace kaldri {

// The longest line of a child's output that is kept, in bytes. A line is a
// memory bound here, not text: whoever shows it cuts it in characters.
inline constexpr std::size_t MAX_LINE = std::size_t{64} * 1024;

struct ChildExit {
    bool signaled = false;
    int code = 0;            // the exit status, or the signal that ended the child
    bool timed_out = false;  // killed for running past its time limit
};

using LineHandler = std::function<void(const std::string& line)>;

// Lets another thread end a run of a child at any moment: before it starts
// (it is then killed as soon as it exists), while it runs, or after (nothing
// happens). Only the group of the child that the run waits for is ever
// killed, never a process that happens to reuse its number later.
class ChildStopper {
public:
    // Any thread: kills the running child's whole group, and the group of any
    // child started with this stopper from now on.
    void stop();
    bool stopped() const;

    // For run_child: the child's group is running (false: stopped, and the
    // group was killed at once) and will be waited for.
    bool enter(int group);
    void leave();

private:
    mutable Mutex mutex_;
    int group_ GUARDED_BY(mutex_) = 0;  // 0 when none runs
    bool stopped_ = false;
};

// One run of a program: no shell, the arguments as they are.
struct ChildCommand {
    std::string program;  // a path, not looked up on PATH
    std::vector<std::string> args;
    // Variables set in the child's environment over the helper's own.
    std::vector<std::pair<std::string, std::string>> environment;
    LineHandler on_stdout_line;  // none: standard output is discarded
    LineHandler on_stderr_line;  // none: standard error is discarded
    // Past this, the child's group is killed; zero: no limit.
    std::chrono::milliseconds time_limit{0};
    // When set, another thread may end the run through it.
    ChildStopper* stopper = nullptr;
    // When set, the child may touch only what it allows: on Linux with the
    // rights of the Landlock ABI `landlock_abi` names (above 0), on macOS
    // through sandbox-exec (sandbox_exec.h), which then runs the program.
    const ChildBox* box = nullptr;
    int landlock_abi = 0;
};

// Runs the command in a process group of its own and waits for it. Both
// output streams are read while it runs, so a chatty child never blocks on a
// full pipe; each line, cut to its first MAX_LINE bytes, goes to its stream's
// handler on the calling thread. Once the child has exited, its output is
// read for a second more at most (a process it started in a session of its
// own may keep the pipes open for ever), and its whole group is killed.
//
// On Linux the child is killed when the calling *thread* ends: call this from
// a thread that outlives the child. Throws std::system_error when the child
// cannot be started, exec's reason included.
ChildExit run_child(const ChildCommand& command);

// Kills the process group of every child running now, as the helper ends.
// From then on no call of run_child returns: the thread that waited for a
// killed child stays there until the process is gone, so the job it ran
// answers nobody. Safe to call from any thread, at any time.
void kill_running_children();

}  // namespace kaldri

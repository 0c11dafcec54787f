#include "child_process.h"

#include "sandbox_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace kaldri {
namespace {

// How long a child's output is still read once it has exited, for what is
// left in the pipes; and how often, while it runs, the reader looks whether
// it has.
constexpr std::chrono::milliseconds EXIT_GRACE{1000};
constexpr std::chrono::milliseconds EXIT_POLL{50};

// Process groups of the children now running; 0 marks a free slot. Jobs run
// one at a time, so a few slots are plenty.
std::array<std::atomic<pid_t>, 8> running_groups{};

// Set once the helper is ending (Quit): from then on a thread that ran a
// child never comes back from run_child, so the end of a child that Quit
// killed becomes no job's failure and no page's answer.
std::atomic<bool> helper_ending{false};

[[noreturn]] void park_until_the_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void remember_group(pid_t group) {
    for (auto& slot : running_groups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group)) return;
    }
}

void forget_group(pid_t group) {
    for (auto& slot : running_groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

class Pipe {
public:
    Pipe() {
        if (::pipe(fds_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        ::fcntl(fds_[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds_[1], F_SETFD, FD_CLOEXEC);
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close_fd(fds_[0]); }
    void close_write() { close_fd(fds_[1]); }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Closes every descriptor from `first` up: in one call where the kernel
// has it, else one by one up to `max_fd`.
void close_from(int first, int max_fd) {
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
#endif
    for (int fd = first; fd <= max_fd; ++fd) ::close(fd);
}

// Only async-signal-safe calls from here to exec: the parent has other
// threads, and one of them may have held a lock at the fork.
[[noreturn]] void exec_child(char* const argv[], char* const envp[], const Pipe& out, const Pipe& err,
                             const Pipe& exec_report, pid_t parent, int max_fd, int ruleset_fd) {
    ::setpgid(0, 0);
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before prctl
#else
    (void)parent;
#endif
    // The listener ignores SIGPIPE for the whole process, and exec keeps
    // ignored signals; the child should die of a broken pipe as usual.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(out.write_end(), STDOUT_FILENO);
    ::dup2(err.write_end(), STDERR_FILENO);
    // Fd 3 reports a failed exec to the parent; everything above it closes,
    // so no socket of the listener stays open in the child.
    ::dup2(exec_report.write_end(), 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    // Into the box before anything else is closed: a child that cannot be
    // confined does not run.
    if (ruleset_fd >= 0 && !LandlockRuleset::enter(ruleset_fd)) {
        const int error = errno;
        [[maybe_unused]] auto written = ::write(3, &error, sizeof(error));
        ::_exit(127);
    }
    close_from(4, max_fd);

    ::execve(argv[0], argv, envp);
    const int error = errno;
    [[maybe_unused]] auto written = ::write(3, &error, sizeof(error));
    ::_exit(127);
}

// Splits the stream into lines as it arrives, looking at each byte once. A
// line longer than MAX_LINE keeps its first MAX_LINE bytes and the rest of it
// is passed over, so a child that never ends a line costs no memory.
class LineReader {
public:
    explicit LineReader(const LineHandler& on_line) : on_line_(on_line) {}
    void feed(std::string_view data) {
        if (!on_line_) return;
        while (!data.empty()) {
            const auto newline = data.find('\n');
            const auto piece = data.substr(0, newline);
            if (partial_.size() < MAX_LINE) partial_.append(piece.substr(0, MAX_LINE - partial_.size()));
            if (newline == std::string_view::npos) return;
            on_line_(partial_);
            partial_.clear();
            data.remove_prefix(newline + 1);
        }
    }
    void finish() {
        if (!partial_.empty()) on_line_(partial_);
        partial_.clear();
    }

private:
    const LineHandler& on_line_;
    std::string partial_;
};

// Whether the child has exited, leaving it unreaped: its number, and its
// group's, stay its own until then.
bool has_exited(pid_t child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) return true;  // nothing to wait for: treat it as gone
    }
    return info.si_pid == child;
}

// Reads both streams until they close. They may never close: a process that
// left the child's group (setsid) can hold them open for ever. So once the
// child itself has exited, its output is read for EXIT_GRACE more and no
// longer. Past `deadline`, if any, the group is killed; returns whether that
// happened. A stop ends the reading at once.
bool drain(Pipe& out, Pipe& err, LineReader& out_lines, LineReader& err_lines, pid_t group,
           std::optional<std::chrono::steady_clock::time_point> deadline, const ChildStopper* stopper) {
    using Clock = std::chrono::steady_clock;
    std::array<pollfd, 2> fds{{{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}}};
    std::array<LineReader*, 2> readers{&out_lines, &err_lines};
    std::array<char, 65536> buffer{};
    int open_streams = 2;
    bool killed = false;
    std::optional<Clock::time_point> grace_ends;
    while (open_streams > 0) {
        if (stopper && stopper->stopped()) break;
        const auto now = Clock::now();
        if (!grace_ends && has_exited(group)) grace_ends = now + EXIT_GRACE;
        if (grace_ends && now >= *grace_ends) break;
        // Short waits: the child's end and a stop are looked at between them.
        auto wait = grace_ends ? std::chrono::ceil<std::chrono::milliseconds>(*grace_ends - now) : EXIT_POLL;
        if (deadline && !killed) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
            if (left.count() <= 0) {
                ::kill(-group, SIGKILL);
                killed = true;
            } else {
                wait = std::min(wait, left);
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min(wait, EXIT_POLL).count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            auto& fd = fds[i];
            if (fd.fd < 0 || fd.revents == 0) continue;
            const ssize_t got = ::read(fd.fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                fd.fd = -1;
                --open_streams;
            } else {
                readers[i]->feed({buffer.data(), static_cast<std::size_t>(got)});
            }
        }
    }
    out_lines.finish();
    err_lines.finish();
    return killed;
}

// The helper's environment with `changes` set over it, as "NAME=value" words.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> words;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view word(*entry);
        const auto name = word.substr(0, word.find('='));
        const bool changed =
            std::any_of(changes.begin(), changes.end(), [&](const auto& change) { return change.first == name; });
        if (!changed) words.emplace_back(word);
    }
    for (const auto& [name, value] : changes) words.push_back(std::string(name).append("=").append(value));
    return words;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildExit run_child(const ChildCommand& command) {
    if (helper_ending.load()) park_until_the_end();
    // Everything exec needs is built before the fork: the child may only make
    // async-signal-safe calls.
    std::vector<std::string> words{command.program};
    words.insert(words.end(), command.args.begin(), command.args.end());
#ifdef __APPLE__
    if (command.box) {
        words = sandboxed_arguments(*command.box, command.program, command.args);
        words.insert(words.begin(), SANDBOX_EXEC);
    }
#endif
    const std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = child_environment(command.environment);
    const std::vector<char*> envp = pointers_to(environment);

    Pipe out, err, exec_report;
    const pid_t parent = ::getpid();
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const int max_fd = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

    std::optional<LandlockRuleset> ruleset;
    if (command.box && command.landlock_abi > 0) ruleset.emplace(*command.box, command.landlock_abi);
    const int ruleset_fd = ruleset ? ruleset->fd() : -1;

    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) exec_child(argv.data(), envp.data(), out, err, exec_report, parent, max_fd, ruleset_fd);

    // Also set here, so the group exists before anyone may kill it.
    ::setpgid(child, child);
    remember_group(child);
    if (command.stopper) command.stopper->enter(child);
    out.close_write();
    err.close_write();
    exec_report.close_write();

    int exec_error = 0;
    const bool exec_failed = ::read(exec_report.read_end(), &exec_error, sizeof(exec_error)) == sizeof(exec_error);

    LineReader out_lines(command.on_stdout_line);
    LineReader err_lines(command.on_stderr_line);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (command.time_limit.count() > 0) deadline = std::chrono::steady_clock::now() + command.time_limit;
    bool timed_out = false;
    std::exception_ptr drain_failure;
    try {
        if (!exec_failed) timed_out = drain(out, err, out_lines, err_lines, child, deadline, command.stopper);
    } catch (...) {
        drain_failure = std::current_exception();
        ::kill(-child, SIGKILL);
    }

    // Waited for but not reaped: until it is, the child's number stays its
    // own, so a stop that comes now still kills only its group.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // Whatever it started in its group ends with it, whether it ended well
    // or not; the group's number is still the child's own.
    ::kill(-child, SIGKILL);
    if (command.stopper) command.stopper->leave();
    forget_group(child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (helper_ending.load()) park_until_the_end();
    if (drain_failure) std::rethrow_exception(drain_failure);
    if (exec_failed) {
        throw std::system_error(exec_error, std::generic_category(), "Cannot run " + command.program);
    }
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status), timed_out};
    return {false, WEXITSTATUS(status), timed_out};
}

void ChildStopper::stop() {
    const MutexLock lock(mutex_);
    stopped_ = true;
    if (group_ > 0) ::kill(-group_, SIGKILL);
}

bool ChildStopper::stopped() const {
    const MutexLock lock(mutex_);
    return stopped_;
}

bool ChildStopper::enter(int group) {
    const MutexLock lock(mutex_);
    group_ = group;
    if (stopped_) ::kill(-group, SIGKILL);
    return !stopped_;
}

void ChildStopper::leave() {
    const MutexLock lock(mutex_);
    group_ = 0;
}

void kill_running_children() {
    helper_ending.store(true);
    for (auto& slot : running_groups) {
        const pid_t group = slot.load();
        if (group > 0) ::kill(-group, SIGKILL);
    }
}

}  // namespace kaldri

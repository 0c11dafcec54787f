#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace kaldri {

// Writes the request handlers' activity lines, each prefixed with the local
// time of day, to the hook it is made with (the window's log).
class ActivityLog {
public:
    using LocalClock = std::function<std::tm()>;
    using Hook = std::function<void(std::string line)>;

    // The hook is called from any thread that logs, one line at a time per
    // thread; without one, lines are dropped. Neither changes later, so the
    // handlers may log from any thread without a lock.
    explicit ActivityLog(LocalClock clock, Hook hook = {}) : clock_(std::move(clock)), hook_(std::move(hook)) {}

    // "[HH:MM:SS] " + msg to the hook, msg on one line (as_one_line).
    void log(const std::string& msg) const;

private:
    const LocalClock clock_;
    const Hook hook_;
};

// The wall clock's local time of day.
std::tm local_now();

}  // namespace kaldri

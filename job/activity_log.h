#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace kaldri {

// Writes the request handlers' activity lines, each prefixed with the local
// time of day, to the hook that the window installs.
class ActivityLog {
public:
    using LocalClock = std::function<std::tm()>;
    using Hook = std::function<void(std::string line)>;

    explicit ActivityLog(LocalClock clock) : clock_(std::move(clock)) {}

    // Set once, before the service thread starts; only read afterwards, so the
    // handlers may call log from any thread without a lock.
    void set_hook(Hook hook) { gui_log_ = std::move(hook); }

    // "[HH:MM:SS] " + msg to the hook, msg on one line (as_one_line);
    // dropped while no hook is set.
    void log(const std::string& msg) const;

private:
    LocalClock clock_;
    Hook gui_log_;
};

// The wall clock's local time of day.
std::tm local_now();

}  // namespace kaldri

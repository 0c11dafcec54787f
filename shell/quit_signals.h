#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kaldri {

// Turns SIGTERM, SIGINT and SIGHUP into a call of `on_signal` on the UI
// thread. The signal handler only writes a byte to a pipe; a notifier on the
// pipe's other end makes the call from the UI loop. One at a time per process.
class QuitSignals {
public:
    // Needs a QCoreApplication; installs the handlers.
    explicit QuitSignals(std::function<void()> on_signal);
    // Puts the signals back to their defaults.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> on_signal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kaldri

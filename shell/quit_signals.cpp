/*
 * Carries a quit signal from the handler to the Qt event loop through a non-blocking pipe. The
 * constructor has the pipe and its notifier ready before it installs the handlers; the destructor
 * restores the default actions before it closes the descriptors the handler writes to.
 */
#include "quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <QSocketNotifier>

namespace kaldri {
namespace {

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's only way out; -1 while no QuitSignals exists.
volatile sig_atomic_t signal_pipe_write_end = -1;

void write_to_pipe(int signal_number) {
    // The handler can interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int saved_errno = errno;
    const char byte = static_cast<char>(signal_number);
    // A full pipe already holds a wake-up, so a lost byte loses nothing.
    [[maybe_unused]] const auto written = ::write(signal_pipe_write_end, &byte, 1);
    errno = saved_errno;
}

void set_handler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : QUIT_SIGNALS) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
    if (::pipe(pipe_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    for (const int fd : pipe_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[64];
        // Empties the pipe, so signals that pile up before the loop wakes make one call. The read
        // end is non-blocking: once empty, read returns -1 instead of hanging the UI thread.
        while (::read(pipe_[0], bytes, sizeof(bytes)) > 0) {
        }
        on_signal_();
    });
    // Set before the handlers go in; a signal caught in between would write to -1 and be lost.
    signal_pipe_write_end = pipe_[1];
    set_handler(write_to_pipe);
}

QuitSignals::~QuitSignals() {
    set_handler(SIG_DFL);
    signal_pipe_write_end = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

}  // namespace kaldri

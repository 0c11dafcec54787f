/*
 * Stamps each message with the time its injected clock gives and passes the line on.
 */
#include "activity_log.h"

#include <array>
#include <chrono>

namespace kaldri {

void ActivityLog::_log(const std::string& msg) const {
    if (!_gui_log) return;
    const std::tm now = clock_();
    std::array<char, 16> stamp{};
    // "09:05:07" takes 8 characters and a NUL, so it fits.
    std::strftime(stamp.data(), stamp.size(), "%H:%M:%S", &now);
    _gui_log("[" + std::string(stamp.data()) + "] " + msg);
}

std::tm local_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // Fills our own struct; localtime's shared one could be overwritten by another thread.
    localtime_r(&now, &local);
    return local;
}

}  // namespace kaldri

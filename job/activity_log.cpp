#include "activity_log.h"

#include <array>
#include <chrono>

#include "utf8_text.h"

namespace kaldri {

void ActivityLog::log(const std::string& msg) const {
    if (!hook_) return;
    const std::tm now = clock_();
    std::array<char, 16> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%H:%M:%S", &now);
    // Every line here may carry text from outside (a page's job id, a video
    // address, yt-dlp's words): none may start a line of its own.
    hook_("[" + std::string(stamp.data()) + "] " + as_one_line(msg));
}

std::tm local_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // Fills our own struct; localtime's shared one could be overwritten by another thread.
    localtime_r(&now, &local);
    return local;
}

}  // namespace kaldri

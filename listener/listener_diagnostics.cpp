#include "listener_diagnostics.h"

#include <cstdio>
#include <utility>

#include "utf8_text.h"

namespace kaldri {

DiagnosticsLimiter::DiagnosticsLimiter(ListenerDiagnostics sink, std::size_t per_second, Clock clock)
    : sink_(std::move(sink)), per_second_(per_second), clock_(std::move(clock)) {}

void DiagnosticsLimiter::operator()(const std::string& line) {
    std::size_t left_out = 0;
    {
        const MutexLock lock(mutex_);
        // At most per_second_ lines within any second, not per fixed window:
        // a flood across a window's edge would pass twice as many.
        const auto now = clock_();
        while (!passed_.empty() && now - passed_.front() >= std::chrono::seconds(1)) passed_.pop_front();
        if (passed_.size() >= per_second_) {
            ++left_out_;
            return;
        }
        passed_.push_back(now);
        left_out = std::exchange(left_out_, 0);
    }
    if (left_out > 0) sink_(std::to_string(left_out) + " more lines like these were left out");
    sink_(line);
}

std::string printable(std::string_view text, std::size_t max_chars) {
    const std::string raw = cut_chars(text, max_chars);
    const std::string cut = to_valid_utf8(raw);
    std::string out = "\"";
    for (const char c : cut) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    // Compares raw, since replacing invalid bytes can change the length of cut.
    return raw.size() < text.size() ? out + "..." : out;
}

}  // namespace kaldri

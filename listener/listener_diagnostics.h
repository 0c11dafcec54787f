#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kaldri {

// Where the listener's own diagnostics go (a refusal, an unexpected error, the
// listener stopping): one line each, never to the activity log. The program
// sends them to standard error; called on the network or handler thread.
using ListenerDiagnostics = std::function<void(const std::string& line)>;

// A header value or other outside text made safe for a diagnostic line:
// quoted, cut to its first `max_chars` characters, control bytes, quotes and
// backslashes escaped, invalid UTF-8 replaced.
std::string printable(std::string_view text, std::size_t max_chars = 120);

}  // namespace kaldri

#pragma once

#include <string>

namespace kaldri {

// The helper's own diagnostics (the listener's, the tool checks'), where the
// system keeps them: stderr, which the session's journal takes on Linux, and
// on macOS also the unified log under the app's identifier, since an app
// opened from the Finder has /dev/null for stderr (Console shows it).
void to_system_log(const std::string& line);

}  // namespace kaldri

#pragma once

namespace kaldri {

// Quit: kills a running yt-dlp's whole process group, then ends the process
// at once with `status`, without waiting for the service thread or a job and
// without running destructors that thread may still be using.
[[noreturn]] void end_helper_now(int status);

}  // namespace kaldri

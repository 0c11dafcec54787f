#pragma once

namespace kaldri {

// Quit: kills a running yt-dlp's whole process group, removes the running
// job's folder (a second at most), then ends the process with `status`,
// without waiting for the service thread or a job and without running
// destructors that thread may still be using.
[[noreturn]] void end_helper_now(int status);

}  // namespace kaldri

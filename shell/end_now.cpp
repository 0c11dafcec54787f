#include "end_now.h"

#include <cstdlib>

#include "child_process.h"
#include "private_temp_dir.h"

namespace kaldri {

void end_helper_now(int status) {
    kill_running_children();
    // The user's audio does not outlive the helper: a job's folder goes
    // first, a second at most, whatever the job was doing.
    remove_private_temp_dirs_now(std::chrono::seconds(1));
    std::_Exit(status);
}

}  // namespace kaldri

#include "end_now.h"

#include <cstdlib>

#include "child_process.h"

namespace kaldri {

void end_helper_now(int status) {
    kill_running_children();
    std::_Exit(status);
}

}  // namespace kaldri

#include "open_files_limit.h"

#include <sys/resource.h>
#ifdef __APPLE__
#include <sys/syslimits.h>
#endif

#include <algorithm>

namespace kaldri {

long raise_open_files_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    rlim_t wanted = limit.rlim_max;
#ifdef __APPLE__
    // macOS refuses a soft limit above OPEN_MAX, whatever the hard limit says.
    wanted = std::min<rlim_t>(wanted, OPEN_MAX);
#endif
    if (wanted > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace kaldri

#include "system_log.h"

#include <cstdio>

#ifdef __APPLE__
#include <os/log.h>
#endif

#include "version.h"

namespace kaldri {

void to_system_log(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", PACKAGE_NAME, line.c_str());
#ifdef __APPLE__
    static const os_log_t log = os_log_create(APP_ID, "diagnostics");
    // Public: the lines are the helper's own words, never a page's secrets.
    os_log_with_type(log, OS_LOG_TYPE_DEFAULT, "%{public}s", line.c_str());
#endif
}

}  // namespace kaldri

/*
 * Prints a line to stderr after the package name; on Apple the bare line also goes to the unified
 * log.
 */
#include "system_log.h"

#include <cstdio>

#ifdef __APPLE__
#include "mac_system.h"
#endif
#include "version.h"

namespace kaldri {

void to_system_log(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", PACKAGE_NAME, line.c_str());
#ifdef __APPLE__
    mac::write_unified_log(line);
#endif
}

}  // namespace kaldri

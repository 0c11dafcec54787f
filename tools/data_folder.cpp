/*
 * Works out a path from environment variables alone, without creating or checking anything on
 * disk. Off macOS an absolute XDG_DATA_HOME comes first, so HOME matters only without one.
 */
#include "data_folder.h"

#include <cstdlib>

#include "version.h"

namespace kaldri {

std::optional<std::filesystem::path> default_tools_folder() {
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME counts as no home.
    const bool has_home = home && home[0] == '/';
#ifdef __APPLE__
    if (!has_home) return std::nullopt;
    return std::filesystem::path(home) / "Library" / "Application Support" / APP_TITLE / "tools";
#else
    // XDG_DATA_HOME counts only when it is absolute; a relative one is passed over.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data_home && data_home[0] == '/') {
        base = data_home;
    } else if (has_home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / PACKAGE_NAME / "tools";
#endif
}

}  // namespace kaldri

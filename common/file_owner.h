#pragma once

#include <sys/stat.h>
#include <unistd.h>

namespace kaldri {

// A file of this user's own: its owner is the user the helper runs as.
inline bool owned_by_this_user(const struct stat& info) { return info.st_uid == ::geteuid(); }

}  // namespace kaldri

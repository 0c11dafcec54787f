#pragma once

namespace kaldri {

// Raises this process's soft limit on open files to its hard limit, so idle
// connections never starve the listener of descriptors (a macOS app started
// from the Finder gets 256). Returns the soft limit now in force.
long raise_open_files_limit();

}  // namespace kaldri

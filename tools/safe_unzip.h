#pragma once

#include <cstdint>
#include <filesystem>

namespace kaldri {

struct UnzipLimits {
    std::uint64_t max_bytes = 500ULL * 1024 * 1024;  // all files together, as unpacked
    std::uint64_t max_entries = 100'000;
    // A link is followed through at most this many links on its way.
    int max_links = 40;
};

// Unpacks the zip at `archive` into the folder `target`, which must exist.
// Only folders, regular files and symbolic links that stay inside `target`
// are made: an absolute name, a name with "..", "." or an empty part, a link
// that leads out (alone, or through other links of the archive), a hard link
// or a device refuses the whole archive, and so does a size past the
// limits, counted as the bytes come out, whatever the archive claims. Files
// keep their owner's execute bit, and nothing more than 0755. Throws
// ReleaseRefused, and then leaves `target` empty.
void unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                const UnzipLimits& limits = {});

}  // namespace kaldri

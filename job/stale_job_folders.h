#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kaldri {

// The job folders that a helper ended mid-job (Quit, a signal, a crash) left
// in `temp_dir`, with the user's audio in them: named as PrivateTempDir names
// them, directories of this user's own with mode 0700 and not links. Removes
// them without following links inside; anything else is left alone. Only when
// no other helper of this user runs, since its job's folder looks the same.
// Never throws: a folder it cannot read or remove is no reason to stop.
struct SweptFolders {
    std::size_t removed = 0;
    std::size_t stayed = 0;  // found, but not (wholly) removed
};
SweptFolders remove_stale_job_folders(const std::filesystem::path& temp_dir);

// The activity line that says what the sweep did; empty when it found none.
std::string swept_line(const SweptFolders& swept);

}  // namespace kaldri

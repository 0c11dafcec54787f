#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kaldri {

// The job folders that a helper ended mid-job (Quit, a signal, a crash) left
// in `temp_dir`, with the user's audio in them: named as PrivateTempDir names
// them, directories of this user's own with mode 0700 and not links. Only
// when no other helper of this user runs, since its job's folder looks the
// same. Never throws: a folder it cannot read is no reason to stop. Quick:
// it reads `temp_dir` alone, so it may come before serving.
std::vector<std::filesystem::path> find_stale_job_folders(const std::filesystem::path& temp_dir);

struct SweptFolders {
    std::size_t removed = 0;
    std::size_t stayed = 0;  // found, but not (wholly) removed
};

// Removes `folders` (as found above, and still so) with all in them, never
// following a link and never entering another file system mounted inside
// (what is mounted there stays, and so does its folder). May take long for
// big folders: it can run beside serving, since the folders are stale.
// Never throws.
SweptFolders remove_job_folders(const std::vector<std::filesystem::path>& folders);

// Both at once.
SweptFolders remove_stale_job_folders(const std::filesystem::path& temp_dir);

// The activity line that says what the sweep did; empty when it found none.
std::string swept_line(const SweptFolders& swept);

}  // namespace kaldri

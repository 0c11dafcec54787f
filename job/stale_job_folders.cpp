/*
 * Sweeps leftover job folders out of a temporary directory and words the result. An entry is
 * deleted only when its name and then its own file status both match those of a job folder. The
 * counts of removed and remaining folders then become one activity line, or an empty string.
 */
#include "stale_job_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "private_temp_dir.h"

namespace kaldri {
namespace {

// mkdtemp's six characters after the prefix, and nothing more.
bool named_as_job_folder(const std::string& name) {
    const std::string prefix = PrivateTempDir::NAME_PREFIX;
    // The exact length refuses both "kaldri-job-abc12" and "kaldri-job-abc1234", and keeps the
    // loop below to the six characters.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

}  // namespace

SweptFolders remove_stale_job_folders(const std::filesystem::path& temp_dir) {
    SweptFolders swept;
    // Never throws: whatever the folder does, the helper serves on.
    std::error_code error;
    std::filesystem::directory_iterator entries(temp_dir, error);
    // An error ends the sweep but keeps the counts so far; a directory that cannot be opened gives
    // two zeros.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        if (!named_as_job_folder(entry.path().filename().string())) continue;
        struct stat info {};
        // lstat describes the entry itself, so a link to a folder fails S_ISDIR below. An entry
        // that has vanished meanwhile is not counted.
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        // The mask takes in the setuid, setgid and sticky bits, so 01700 is refused just as 0755
        // is.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) continue;
        std::error_code failed;
        std::filesystem::remove_all(entry.path(), failed);
        ++(failed ? swept.stayed : swept.removed);
    }
    return swept;
}

std::string swept_line(const SweptFolders& swept) {
    const auto folders = [](std::size_t count) {
        return std::to_string(count) + (count == 1 ? " job folder" : " job folders");
    };
    if (swept.stayed > 0) {
        return "[WARN] Removed " + folders(swept.removed) + " left by an earlier run; " +
               std::to_string(swept.stayed) + " could not be removed";
    }
    return swept.removed > 0 ? "[INFO] Removed " + folders(swept.removed) + " left by an earlier run" : "";
}

}  // namespace kaldri

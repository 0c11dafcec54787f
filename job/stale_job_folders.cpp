#include "stale_job_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "file_owner.h"
#include "plain_name.h"
#include "private_temp_dir.h"

namespace kaldri {
namespace {

// mkdtemp's six characters after the prefix, and nothing more.
bool named_as_job_folder(const std::string& name) {
    const std::string prefix = PrivateTempDir::NAME_PREFIX;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), is_ascii_alphanumeric);
}

// A folder that `dir_fd` holds as `name`, opened only when it is a folder on
// the file system being removed: never a link, never a mount point (a bind
// mount of the same device included, where the system can tell).
int open_folder_on_same_file_system(int dir_fd, const char* name, dev_t device) {
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long opened = ::syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
    if (opened >= 0 || errno != ENOSYS) return static_cast<int>(opened);
#endif
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_dev != device)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Past this depth a folder is left as it is.
constexpr int MAX_DEPTH = 128;

// Empties the folder open as `dir_fd` (which it closes) without following a
// link or leaving the file system `device`; true when all of it went.
bool remove_contents(int dir_fd, dev_t device, int depth) {
    DIR* listing = ::fdopendir(dir_fd);
    if (!listing) {
        ::close(dir_fd);
        return false;
    }
    bool all_gone = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            all_gone = all_gone && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = depth < MAX_DEPTH ? open_folder_on_same_file_system(dir_fd, name.c_str(), device) : -1;
            if (child < 0 || !remove_contents(child, device, depth + 1)) {
                all_gone = false;
                continue;
            }
            if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) all_gone = false;
        } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            all_gone = false;
        }
    }
    ::closedir(listing);
    return all_gone;
}

// Removes the job folder at `path`, which lstat described as `info`.
bool remove_job_folder(const std::filesystem::path& path, const struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    // The folder looked at, not one put in its place since.
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    return remove_contents(fd, info.st_dev, 0) && ::rmdir(path.c_str()) == 0;
}

}  // namespace

std::vector<std::filesystem::path> find_stale_job_folders(const std::filesystem::path& temp_dir) {
    std::vector<std::filesystem::path> found;
    // Never throws: whatever the folder does, the helper serves on.
    std::error_code error;
    std::filesystem::directory_iterator entries(temp_dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        if (!named_as_job_folder(entry.path().filename().string())) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        if (!S_ISDIR(info.st_mode) || !owned_by_this_user(info) || (info.st_mode & 07777) != 0700) continue;
        found.push_back(entry.path());
    }
    return found;
}

SweptFolders remove_job_folders(const std::vector<std::filesystem::path>& folders) {
    SweptFolders swept;
    for (const auto& folder : folders) {
        struct stat info {};
        // Looked at again: it may have changed since it was found.
        const bool ours = ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && owned_by_this_user(info) &&
                          (info.st_mode & 07777) == 0700;
        ++(ours && remove_job_folder(folder, info) ? swept.removed : swept.stayed);
    }
    return swept;
}

SweptFolders remove_stale_job_folders(const std::filesystem::path& temp_dir) {
    return remove_job_folders(find_stale_job_folders(temp_dir));
}

std::string swept_line(const SweptFolders& swept) {
    const auto folders = [](std::size_t count) {
        return std::to_string(count) + (count == 1 ? " job folder" : " job folders");
    };
    if (swept.stayed > 0) {
        return "[WARN] Removed " + folders(swept.removed) + " left by an earlier run; " + std::to_string(swept.stayed) +
               " could not be removed";
    }
    return swept.removed > 0 ? "[INFO] Removed " + folders(swept.removed) + " left by an earlier run" : "";
}

}  // namespace kaldri

/*
 * Keeps tool versions as folders on disk, with no state in memory but the root path. A fetch
 * unpacks into an Incoming folder inside root, and keep() records the hash there and renames the
 * folder to root/tool/version, so the version appears in a single step. Folders being filled or
 * deleted share a name prefix, by which open() clears leftovers, so open() must run before any
 * Incoming on the same root exists.
 */
#include "tool_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "file_owner.h"
#include "plain_name.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

constexpr const char* INCOMING_PREFIX = ".incoming-";
constexpr const char* SUM_FILE = ".sha256";

// A folder of this user's alone, made when missing.
void make_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + folder.string());
    }
    struct stat info {};
    // lstat() does not follow links, so a link to a folder is refused below even when this user
    // owns it.
    if (::lstat(folder.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read " + folder.string());
    }
    if (!S_ISDIR(info.st_mode) || !owned_by_this_user(info)) {
        throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                folder.string() + " is not a folder of this user's own");
    }
    // mkdir() leaves an existing folder's mode alone: one at 0755 is brought to 0700 here.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + folder.string() + " private");
    }
}

// Safe names only: a version read from a release never becomes a path elsewhere.
bool is_plain_name(const std::string& name) {
    // An empty name or "." would mean the tool's own folder, and ".." the root.
    return !name.empty() && name != "." && name != ".." && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), is_plain_name_char);
}

// Reads the first line only; a missing or unreadable file gives an empty string.
std::string read_small_file(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

void ToolStore::open() const {
    std::error_code ignored;
    // A failure here shows in make_private_folder(), whose mkdir() needs the parent.
    fs::create_directories(root_.parent_path(), ignored);
    make_private_folder(root_);
    for (const auto& entry : fs::directory_iterator(root_)) {
        if (entry.path().filename().string().starts_with(INCOMING_PREFIX)) fs::remove_all(entry.path(), ignored);
    }
}

std::vector<KeptVersion> ToolStore::kept(const std::string& tool) const {
    std::vector<KeptVersion> versions;
    std::error_code error;
    // A tool with no folder yet sets error at once and gives an empty list; an error midway ends
    // the list early.
    for (fs::directory_iterator it(root_ / tool, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // A folder only, never a link to one; one that vanished meanwhile is passed over.
        std::error_code gone;
        if (!is_plain_name(name) || it->symlink_status(gone).type() != fs::file_type::directory) continue;
        versions.push_back({name, it->path(), read_small_file(it->path() / SUM_FILE)});
    }
    return versions;
}

ToolStore::Incoming::Incoming(const fs::path& root) {
    std::string pattern = (root / (std::string(INCOMING_PREFIX) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + root.string());
    path_ = pattern;
    marked_.emplace(path_);
}

ToolStore::Incoming::~Incoming() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    // Unmarked last, so that a quit during the removal is still covered.
    marked_.reset();
}

std::optional<fs::path> ToolStore::keep(const fs::path& unpacked, const std::string& tool, const std::string& version,
                                        const std::string& sha256) const {
    if (!is_plain_name(tool) || !is_plain_name(version)) {
        throw std::invalid_argument("not a name for a kept tool: " + tool + " " + version);
    }
    std::ofstream sum(unpacked / SUM_FILE);
    sum << sha256 << "\n";
    sum.close();
    // close() writes out what is buffered, so a full disk may show only now, before the version is
    // in place.
    if (!sum) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot record the hash");
    make_private_folder(root_ / tool);
    const fs::path target = root_ / tool / version;
    // rename() would also replace an empty folder; a kept version stays as it is.
    if (fs::exists(fs::symlink_status(target))) return std::nullopt;
    fs::rename(unpacked, target);
    return target;
}

void ToolStore::remove_all_but(const std::string& tool, const std::vector<std::string>& wanted) const {
    for (const auto& version : kept(tool)) {
        if (std::find(wanted.begin(), wanted.end(), version.version) != wanted.end()) continue;
        // Out of sight first with one rename, so no job finds it half-removed.
        const fs::path doomed = root_ / (std::string(INCOMING_PREFIX) + "old-" + tool + "-" + version.version);
        std::error_code not_moved;
        fs::rename(version.folder, doomed, not_moved);
        // If the rename failed, the version is deleted where it stands.
        fs::remove_all(not_moved ? version.folder : doomed);  // throws, so that the keeper tells why
    }
}

}  // namespace kaldri

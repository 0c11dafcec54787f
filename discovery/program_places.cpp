/*
 * Builds the folder lists that programs are looked up in and that a child gets as its PATH.
 * program_places splits the PATH variable, appends the platform's folders and puts the helper's
 * own folder in front for the search. Order is priority throughout, since find_program stops at
 * its first match.
 */
#include "program_places.h"

#include <unistd.h>

#include <algorithm>

#include "join.h"

namespace kaldri {
namespace {

std::vector<std::filesystem::path> split_path_variable(std::string_view path) {
    std::vector<std::filesystem::path> dirs;
    while (!path.empty()) {
        const auto end = std::min(path.find(':'), path.size());
        if (end > 0) dirs.emplace_back(path.substr(0, end));
        // Steps past the colon, but not past the end. "/a::/b" gives "/a", then an empty entry
        // that is skipped, then "/b", where the step of 3 is held to the 2 characters left.
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return dirs;
}

}  // namespace

ProgramPlaces program_places(const std::filesystem::path& executable_dir, const char* path_variable,
                             const std::vector<std::filesystem::path>& platform_dirs) {
    ProgramPlaces places;
    places.path_dirs = split_path_variable(path_variable ? path_variable : "");
    places.path_dirs.insert(places.path_dirs.end(), platform_dirs.begin(), platform_dirs.end());
    places.search_dirs = child_path_dirs(executable_dir, places.path_dirs);
    return places;
}

std::vector<std::filesystem::path> platform_program_dirs([[maybe_unused]] const char* home) {
#ifdef __APPLE__
    std::vector<std::filesystem::path> dirs;
    if (home && home[0] == '/') dirs.push_back(std::filesystem::path(home) / ".local" / "bin");
    dirs.insert(dirs.end(), {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin"});
    return dirs;
#else
    return {};
#endif
}

bool is_program(const std::filesystem::path& path) {
    std::error_code error;
    // Folders often carry the execute bit too, hence the check for a regular file. With the error
    // code, a missing path gives false instead of throwing.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_program(const std::vector<std::filesystem::path>& dirs,
                                                  std::string_view name) {
    for (const auto& dir : dirs) {
        if (auto candidate = dir / name; is_program(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> child_path_dirs(const std::filesystem::path& first,
                                                   const std::vector<std::filesystem::path>& rest) {
    std::vector<std::filesystem::path> dirs{first};
    for (const auto& dir : rest) {
        // A repeated folder keeps its earliest place, so dropping the later one changes no lookup.
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    return dirs;
}

std::string path_variable_of(const std::vector<std::filesystem::path>& dirs) { return join(dirs, ":"); }

}  // namespace kaldri

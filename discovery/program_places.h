#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldri {

// Where the helper looks for yt-dlp, and the PATH that yt-dlp then gets. An
// app started from the macOS Finder has a PATH of the system folders alone,
// so both add Homebrew's prefixes there: yt-dlp finds its JavaScript runtime
// on its PATH, and Homebrew puts that runtime beside it.
struct ProgramPlaces {
    // Where to look for yt-dlp, in order.
    std::vector<std::filesystem::path> search_dirs;
    // The child's PATH after the folder where yt-dlp was found.
    std::vector<std::filesystem::path> path_dirs;
};

// Beside the helper's own executable (a bundled copy) first, then each folder
// of `path_variable`, then `platform_dirs`. Empty entries of `path_variable`
// (the current folder) are left out.
ProgramPlaces program_places(const std::filesystem::path& executable_dir, const char* path_variable,
                             const std::vector<std::filesystem::path>& platform_dirs);

// Where a Mac keeps programs that an app started from the Finder does not have
// on its PATH, in this order: the user's own (`~/.local/bin`, where pipx
// puts yt-dlp; `home` is $HOME, and none when it is not absolute), Homebrew's
// on Apple silicon and on Intel, then MacPorts'. None elsewhere, where the
// session's PATH has them.
std::vector<std::filesystem::path> platform_program_dirs(const char* home);

// Whether `path` is an executable regular file.
bool is_program(const std::filesystem::path& path);

// The first executable regular file called `name` in `dirs`.
std::optional<std::filesystem::path> find_program(const std::vector<std::filesystem::path>& dirs,
                                                  std::string_view name);

// `first`, then `rest`, without repeats: a child's PATH.
std::vector<std::filesystem::path> child_path_dirs(const std::filesystem::path& first,
                                                   const std::vector<std::filesystem::path>& rest);

// Folders joined with ':' for a PATH variable.
std::string path_variable_of(const std::vector<std::filesystem::path>& dirs);

}  // namespace kaldri

#pragma once

#include <filesystem>
#include <optional>

namespace kaldri {

// Where the helper keeps the tools it fetches, in the user's data folder:
// $XDG_DATA_HOME (or ~/.local/share)/<package>/tools on Linux,
// ~/Library/Application Support/<title>/tools on macOS. None without a home.
std::optional<std::filesystem::path> default_tools_folder();

}  // namespace kaldri

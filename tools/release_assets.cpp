/*
 * Chooses archive and program names at compile time from the target platform and processor. A
 * combination outside the branches gives nullopt, which the keeper takes as nothing to fetch for
 * that tool.
 */
#include "release_assets.h"

namespace kaldri {
namespace {

std::optional<std::string> machine() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return std::nullopt;
#endif
}

// The zip is named after the program it holds: "yt-dlp_linux" gives "yt-dlp_linux.zip" and
// "yt-dlp_linux".
ReleaseAsset folder_build(const std::string& name) { return {name + ".zip", name}; }

}  // namespace

std::optional<ReleaseAsset> ytdlp_asset() {
#if defined(__APPLE__)
    // One build for both kinds of Mac.
    return folder_build("yt-dlp_macos");
#elif defined(__linux__)
    const auto arch = machine();
    if (!arch) return std::nullopt;
    // machine() knows two names, so whatever is not x86_64 here is aarch64.
    return folder_build(*arch == "x86_64" ? "yt-dlp_linux" : "yt-dlp_linux_aarch64");
#else
    return std::nullopt;
#endif
}

std::optional<ReleaseAsset> deno_asset() {
    const auto arch = machine();
    if (!arch) return std::nullopt;
#if defined(__APPLE__)
    return ReleaseAsset{"deno-" + *arch + "-apple-darwin.zip", "deno"};
#elif defined(__linux__)
    return ReleaseAsset{"deno-" + *arch + "-unknown-linux-gnu.zip", "deno"};
#else
    return std::nullopt;
#endif
}

}  // namespace kaldri

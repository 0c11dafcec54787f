#pragma once

#include <optional>
#include <string>

namespace kaldri {

// What to fetch of a tool for this computer.
struct ReleaseAsset {
    std::string archive;     // the zip's name in the release
    std::string executable;  // the program inside it, from its top
};

// yt-dlp's folder build ("yt-dlp_linux.zip" holding "yt-dlp_linux" and its
// "_internal/" folder), which starts fast; none where yt-dlp builds none.
std::optional<ReleaseAsset> ytdlp_asset();

// Deno's build for this computer ("deno-x86_64-unknown-linux-gnu.zip",
// holding "deno"); none where Deno builds none.
std::optional<ReleaseAsset> deno_asset();

}  // namespace kaldri

#pragma once

#include <string_view>

namespace kaldri {

// yt-dlp's release signing key (OpenPGP, ASCII-armoured), built into the
// helper: the only key whose signature on a release's SHA2-256SUMS it trusts.
std::string_view ytdlp_release_key();

}  // namespace kaldri

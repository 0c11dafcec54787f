#pragma once

namespace kaldri {

// A build without fetching has nothing to set for its yt-dlp: it uses the
// computer's own.
struct YtDlpConfig {};

inline YtDlpConfig built_in_ytdlp_config() { return {}; }

}  // namespace kaldri

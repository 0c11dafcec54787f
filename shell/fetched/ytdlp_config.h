#pragma once

#include "tools_config.h"

namespace kaldri {

// A fetching build sets the tools layer's addresses and bounds.
using YtDlpConfig = ToolsConfig;

// GitHub's releases of yt-dlp and Deno, and the hosts it serves them from.
YtDlpConfig built_in_ytdlp_config();

}  // namespace kaldri

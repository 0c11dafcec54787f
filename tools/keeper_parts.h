#pragma once

#include <functional>
#include <optional>
#include <string>

#include "activity_log.h"
#include "local_tools.h"
#include "release_assets.h"
#include "tool_fetcher.h"
#include "tool_progress.h"
#include "tool_store.h"
#include "ytdlp_source.h"

namespace kaldri {

// What a keeper talks to, made by whoever makes the keeper and outliving it.
struct KeeperParts {
    const LocalTools& local;
    const ToolStore& store;
    const ToolFetcher& fetcher;
    const ActivityLog& activity;
    // What the helper's console should see.
    std::function<void(const std::string& line)> diagnostics;
    // Told of each fetch's progress on the fetching thread, at most every
    // progress interval, and with nothing once the fetches are over; may be
    // empty.
    ToolProgress::Observer on_fetch;
    // Told, after each check and each job's choice, whether jobs can get a
    // yt-dlp; may be empty.
    YtDlpReadiness on_readiness;
};

// The builds of each tool for this computer; without one the helper cannot
// fetch that tool.
struct KeeperBuilds {
    std::optional<ReleaseAsset> ytdlp;
    std::optional<ReleaseAsset> deno;
};

}  // namespace kaldri

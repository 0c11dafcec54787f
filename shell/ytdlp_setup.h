#pragma once

#include <functional>
#include <string>

#include "activity_log.h"
#include "service_thread.h"
#include "ytdlp_source.h"

namespace kaldri {

class KALDRIHelperGUI;

// Where jobs get yt-dlp, as this build has it: kept current by the helper
// itself, or (built without fetching) the computer's own alone.
struct YtDlpSetup {
    YtDlpSource& source;
    // The start-up lines about yt-dlp and Deno.
    StartupCheck check;
    // Once the listener answers: the first check for a new release.
    std::function<void()> after_listening;
    // Shows tool fetches in the window. Call before after_listening.
    std::function<void(KALDRIHelperGUI&)> show_in;
};

// The built-in setup: GitHub's releases and the pinned key. Lives until the
// process ends. `diagnostics` takes what the helper's console should see.
YtDlpSetup built_in_ytdlp(const ActivityLog& activity, const std::function<void(const std::string&)>& diagnostics);

}  // namespace kaldri

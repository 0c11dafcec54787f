#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity_log.h"
#include "tool_fetch_progress.h"
#include "ytdlp_config.h"
#include "ytdlp_source.h"

namespace kaldri {

// Where jobs get yt-dlp, as this build has it: kept current by the helper
// itself, or (built without fetching) the computer's own alone. CMake
// chooses which: the two makers live in fetched/ and local/.
class YtDlpSetup {
public:
    // What the helper's console should see.
    using Diagnostics = std::function<void(const std::string& line)>;
    // Told of the tool fetch to show, or of none once all are over; on the
    // fetching thread.
    using FetchObserver = std::function<void(const std::optional<ToolFetchProgress>&)>;

    virtual ~YtDlpSetup() = default;

    // What the jobs ask for their yt-dlp; any thread.
    virtual YtDlpSource& source() = 0;
    // The start-up lines about yt-dlp and Deno. Runs programs: call it off
    // the UI thread and the listener's.
    virtual std::vector<std::string> startup_lines() = 0;
    // Once the listener answers: the checks for new releases begin, where
    // this build makes them.
    virtual void start_checks() = 0;
};

// This build's setup.
std::unique_ptr<YtDlpSetup> make_ytdlp_setup(const YtDlpConfig& config, const ActivityLog& activity,
                                             const YtDlpSetup::Diagnostics& diagnostics,
                                             YtDlpSetup::FetchObserver on_fetch, YtDlpReadiness on_readiness);

}  // namespace kaldri

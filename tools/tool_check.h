#pragma once

#include <functional>
#include <map>
#include <string>

#include "activity_log.h"
#include "local_tools.h"
#include "mutex.h"
#include "tool_fetcher.h"
#include "tool_progress.h"
#include "tool_shelf.h"

namespace kaldri {

// One check of both tools: yt-dlp's latest release, then Deno's when the
// yt-dlp in use needs it; and the check of yt-dlp's nightly builds. A failed
// check keeps what works; it writes its one warning line only when that
// matters (no usable yt-dlp, one past its age, a release refused) and not
// again while nothing changed. Runs on the schedule's thread.
class ToolCheck {
public:
    using Diagnostics = std::function<void(const std::string& line)>;

    ToolCheck(const ToolFetcher& fetcher, const ToolStore& store, ToolShelf& shelf, const LocalTools& local,
              ToolProgress& progress, const ActivityLog& activity, Diagnostics diagnostics);

    // True when nothing failed; `ytdlp_done` runs once yt-dlp's part has
    // ended, before Deno's starts.
    bool run(const std::function<void()>& ytdlp_done);
    void run_nightly();

    // Why the last fetch failed, empty while none has. Any thread.
    std::string last_failure() const;

private:
    bool check_ytdlp();
    bool check_deno();
    // Fetches `tool` and says how it went; true when it did not fail.
    bool fetch(Tool tool, const std::optional<ToolVersion>& in_use);
    void report_failure(Tool tool, const std::string& why, bool refused);
    void prune();

    const ToolFetcher& fetcher_;
    const ToolStore& store_;
    ToolShelf& shelf_;
    const LocalTools& local_;
    ToolProgress& progress_;
    const ActivityLog& activity_;
    const Diagnostics diagnostics_;
    mutable Mutex mutex_;
    std::string last_failure_ GUARDED_BY(mutex_);
    std::map<Tool, std::string> last_warning_ GUARDED_BY(mutex_);  // the line last written for each tool
};

}  // namespace kaldri

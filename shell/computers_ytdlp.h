#pragma once

#include <string>
#include <vector>

#include "local_tools.h"
#include "local_ytdlp_source.h"
#include "version_probe.h"
#include "ytdlp_setup.h"

namespace kaldri {

// Where this computer keeps programs for the helper: beside the helper
// (a bundled copy), the search path and the user's own program folders.
ProgramPlaces this_computers_places();

// The computer's own yt-dlp alone: what a build without fetching has, and
// what a fetching build falls back to with no folder to keep tools in.
class ComputersYtDlp : public YtDlpSetup {
public:
    // `readiness` hears whether jobs can get a yt-dlp: at start, and from
    // each job.
    explicit ComputersYtDlp(YtDlpReadiness readiness = {})
        : readiness_(std::move(readiness)), source_{local_, readiness_} {}

    YtDlpSource& source() override { return source_; }
    std::vector<std::string> startup_lines() override;
    void start_checks() override {}

private:
    const YtDlpReadiness readiness_;
    VersionProbe probe_;
    const LocalTools local_{this_computers_places(), probe_};
    LocalYtDlpSource source_;
};

}  // namespace kaldri

#pragma once

#include "local_ytdlp_source.h"

namespace kaldri {

// The computer's own yt-dlp in `places`, as a build that fetches nothing
// gives it to jobs.
struct LocalYtDlp {
    explicit LocalYtDlp(ProgramPlaces places, YtDlpReadiness readiness = {})
        : tools(std::move(places), probe), source(tools, std::move(readiness)) {}
    VersionProbe probe;
    LocalTools tools;
    LocalYtDlpSource source;
};

}  // namespace kaldri

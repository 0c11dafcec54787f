#pragma once

#include <optional>

#include "local_tools.h"
#include "ytdlp_source.h"

namespace kaldri {

// Jobs run the newest local yt-dlp, with the Deno on its PATH; the helper
// fetches nothing.
class LocalYtDlpSource : public YtDlpSource {
public:
    // `readiness` hears, from each job, whether it found one.
    explicit LocalYtDlpSource(const LocalTools& tools, YtDlpReadiness readiness = {})
        : tools_(tools), readiness_(std::move(readiness)) {}
    YtDlpChoice choose(JobTicket& job) override;
    std::optional<YtDlpChoice> renew_after_failure(const YtDlpChoice&, JobTicket&) override { return std::nullopt; }

private:
    const LocalTools& tools_;
    const YtDlpReadiness readiness_;
};

}  // namespace kaldri

// The maker of a build without fetching: the computer's own yt-dlp alone.
#include "computers_ytdlp.h"
#include "ytdlp_setup.h"

namespace kaldri {

std::unique_ptr<YtDlpSetup> make_ytdlp_setup(const YtDlpConfig&, const ActivityLog&, const YtDlpSetup::Diagnostics&,
                                             YtDlpSetup::FetchObserver, YtDlpReadiness on_readiness) {
    return std::make_unique<ComputersYtDlp>(std::move(on_readiness));
}

}  // namespace kaldri

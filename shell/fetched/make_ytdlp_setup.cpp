// The maker of a fetching build: a yt-dlp (and Deno) kept current by the
// helper, verified with the pinned key, beside the computer's own.
#include <chrono>
#include <optional>

#include "computers_ytdlp.h"
#include "data_folder.h"
#include "https_fetch.h"
#include "keeper_parts.h"
#include "release_key.h"
#include "release_signature.h"
#include "tool_fetcher.h"
#include "tool_keeper.h"
#include "tool_store.h"
#include "tool_table.h"
#include "ytdlp_setup.h"

namespace kaldri {
namespace {

class KeptYtDlp : public YtDlpSetup {
public:
    KeptYtDlp(const ToolsConfig& config, const std::filesystem::path& folder, const ActivityLog& activity,
              const Diagnostics& diagnostics, FetchObserver on_fetch, YtDlpReadiness on_readiness)
        : store_(folder), fetch_(config.fetch, config.proxies), key_{std::string(ytdlp_release_key()), diagnostics},
          fetcher_(fetch_, store_, key_, config.sites, config.limits),
          keeper_(KeeperParts{local_, store_, fetcher_, activity, diagnostics, std::move(on_fetch),
                              std::move(on_readiness)},
                  KeeperBuilds{row_of(Tool::ytdlp).built_in_asset(), row_of(Tool::deno).built_in_asset()}, config.times,
                  config.shelf) {}

    YtDlpSource& source() override { return keeper_; }
    std::vector<std::string> startup_lines() override {
        return keeper_.startup_warnings(std::chrono::system_clock::now());
    }
    void start_checks() override { keeper_.start(); }

private:
    VersionProbe probe_;
    const LocalTools local_{this_computers_places(), probe_};
    const ToolStore store_;
    const HttpsFetch fetch_;
    const ReleaseSigningKey key_;
    const ToolFetcher fetcher_;
    // Last, so that its checks stop before the parts they use go.
    ToolKeeper keeper_;
};

}  // namespace

YtDlpConfig built_in_ytdlp_config() {
    ToolsConfig config;
    // The latest release's files of each tool; yt-dlp's nightly builds are
    // signed by the same key as its releases.
    config.sites = {"https://github.com/yt-dlp/yt-dlp/releases/latest/download/",
                    "https://github.com/denoland/deno/releases/latest/download/",
                    "https://github.com/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/"};
    // GitHub, and the hosts it serves release files from; no other.
    config.fetch.hosts = {"github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};
    return config;
}

std::unique_ptr<YtDlpSetup> make_ytdlp_setup(const YtDlpConfig& config, const ActivityLog& activity,
                                             const YtDlpSetup::Diagnostics& diagnostics,
                                             YtDlpSetup::FetchObserver on_fetch, YtDlpReadiness on_readiness) {
    const auto folder = default_tools_folder();
    if (!folder) {
        diagnostics("no home folder to keep yt-dlp in; using the computer's own");
        return std::make_unique<ComputersYtDlp>(std::move(on_readiness));
    }
    return std::make_unique<KeptYtDlp>(config, *folder, activity, diagnostics, std::move(on_fetch),
                                       std::move(on_readiness));
}

}  // namespace kaldri

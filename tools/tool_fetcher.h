#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "https_fetch.h"
#include "release_assets.h"
#include "release_signature.h"
#include "safe_unzip.h"
#include "tool_fetch_progress.h"
#include "tool_store.h"
#include "tool_versions.h"

namespace kaldri {

// Where the releases are: each base ends in "/" and names the latest
// release's files ("https://github.com/<owner>/<name>/releases/latest/download/").
struct ReleaseSites {
    std::string ytdlp;
    std::string deno;
    // yt-dlp's nightly builds, signed by the same key; empty for none.
    std::string ytdlp_nightly;
};

// yt-dlp's two release channels: its stable releases, and its nightly
// builds, which often mend what YouTube broke hours after the breakage.
enum class YtDlpChannel { stable, nightly };

// The store's folder of each channel's kept versions.
constexpr const char* ytdlp_store_name(YtDlpChannel channel) {
    return channel == YtDlpChannel::nightly ? "yt-dlp-nightly" : "yt-dlp";
}

using ToolFetchObserver = std::function<void(const ToolFetchProgress&)>;

// Fetches a tool's latest release, verifies it and keeps it, or throws
// FetchFailed (worth trying later) or ReleaseRefused (nothing of it ran or
// stays). Nothing fetched runs before its hash matches a list that is
// signed (yt-dlp) or fetched over https (Deno, which signs nothing); then
// only its `--version` runs, and it must answer as the tool does.
class ToolFetcher {
public:
    static constexpr std::uint64_t MAX_LIST_BYTES = std::uint64_t{1024} * 1024;
    static constexpr std::uint64_t MAX_ARCHIVE_BYTES = 300ULL * 1024 * 1024;

    ToolFetcher(const HttpsFetch& fetch, const ToolStore& store, const ReleaseSigningKey& ytdlp_key, ReleaseSites sites,
                UnzipLimits unzip_limits = {})
        : fetch_(fetch), store_(store), ytdlp_key_(ytdlp_key), sites_(std::move(sites)), unzip_limits_(unzip_limits) {}

    // Keeps the latest yt-dlp, when it is newer than `in_use` and not kept
    // yet; true when it kept one.
    // One older than `newest_kept` is refused (a rollback). Costs only the
    // signed list and its signature when there is nothing new.
    // From the nightly channel, the same checks against its own kept versions;
    // a helper with no nightly site throws FetchFailed.
    bool fetch_ytdlp(const ReleaseAsset& asset, const std::optional<YtDlpVersion>& in_use,
                     const std::optional<YtDlpVersion>& newest_kept, const ToolFetchObserver& observer,
                     YtDlpChannel channel = YtDlpChannel::stable) const;

    bool has_nightly() const { return !sites_.ytdlp_nightly.empty(); }

    // Keeps the latest Deno, when it is not kept yet; at least DENO_MINIMUM.
    // True when it kept one.
    bool fetch_deno(const ReleaseAsset& asset, const std::optional<DenoVersion>& newest_kept,
                    const ToolFetchObserver& observer) const;

private:
    struct Release {
        std::string base;  // the files of one release, the same for all of them
        std::string tag;   // empty when the address named none
    };
    Release resolve(const std::string& latest_base, const std::string& first_file) const;
    // Fetches and unpacks the archive into `incoming`/unpacked, checking its
    // hash; returns the program's path there.
    std::filesystem::path unpack(const Release& release, const ReleaseAsset& asset, const std::string& sha256,
                                 const std::filesystem::path& incoming, const std::string& tool,
                                 const ToolFetchObserver& observer) const;

    const HttpsFetch& fetch_;
    const ToolStore& store_;
    const ReleaseSigningKey& ytdlp_key_;
    const ReleaseSites sites_;
    const UnzipLimits unzip_limits_;
};

// The first line a freshly unpacked program prints for `--version`, run
// with a 10-second limit; throws ReleaseRefused when it does not answer.
std::string first_version_line(const std::filesystem::path& program);

}  // namespace kaldri

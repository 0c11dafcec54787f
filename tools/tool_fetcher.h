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
#include "tool_table.h"

namespace kaldri {

// Where the releases are: each base ends in "/" and names the latest
// release's files ("https://github.com/<owner>/<name>/releases/latest/download/").
struct ReleaseSites {
    std::string ytdlp;
    std::string deno;
    // yt-dlp's nightly builds, signed by the same key; empty for none.
    std::string ytdlp_nightly;

    const std::string& of(Tool tool) const {
        return tool == Tool::deno ? deno : tool == Tool::ytdlp_nightly ? ytdlp_nightly : ytdlp;
    }
};

// The bounds on what one fetch reads.
struct FetchLimits {
    std::uint64_t max_list_bytes = std::uint64_t{1024} * 1024;  // a list of sums, or one sum
    std::uint64_t max_signature_bytes = std::uint64_t{64} * 1024;
    std::uint64_t max_archive_bytes = std::uint64_t{300} * 1024 * 1024;
    UnzipLimits unzip;
};

using ToolFetchObserver = std::function<void(const ToolFetchProgress&)>;

// Fetches a tool's latest release, verifies it and keeps it, or throws
// FetchFailed (worth trying later) or ReleaseRefused (nothing of it ran or
// stays). Nothing fetched runs before its hash matches a list that is
// trusted as the tool's row says (signed, or fetched over https); then only
// its `--version` runs, and it must answer as the tool does.
class ToolFetcher {
public:
    ToolFetcher(const HttpsFetch& fetch, const ToolStore& store, const ReleaseSigningKey& ytdlp_key, ReleaseSites sites,
                FetchLimits limits = {})
        : fetch_(fetch), store_(store), ytdlp_key_(ytdlp_key), sites_(std::move(sites)), limits_(limits) {}

    // Keeps `tool`'s latest release, when it is not kept yet and newer than
    // `in_use`; true when it kept one. One older than `newest_kept` is
    // refused (a rollback). Costs only the release's list (and its
    // signature) when there is nothing new. A tool with no site throws
    // FetchFailed.
    bool fetch(Tool tool, const ReleaseAsset& asset, const std::optional<ToolVersion>& in_use,
               const std::optional<ToolVersion>& newest_kept, const ToolFetchObserver& observer) const;

    bool has_site(Tool tool) const { return !sites_.of(tool).empty(); }

private:
    struct Release {
        std::string base;  // the files of one release, the same for all of them
        std::string tag;   // empty when the address named none
    };
    struct Listed {
        Release release;
        std::string sha256;  // the archive's, as the trusted list gives it
    };
    Release resolve(const std::string& latest_base, const std::string& first_file) const;
    // The archive's sum from the latest release's list, trusted as `tool`'s row says.
    Listed listed_sum(Tool tool, const std::string& site, const ReleaseAsset& asset) const;
    // Fetches and unpacks the archive into `incoming`/unpacked, checking its
    // hash; returns the program's path there.
    std::filesystem::path unpack(const Release& release, const ReleaseAsset& asset, const std::string& sha256,
                                 const std::filesystem::path& incoming, const std::string& tool,
                                 const ToolFetchObserver& observer) const;

    const HttpsFetch& fetch_;
    const ToolStore& store_;
    const ReleaseSigningKey& ytdlp_key_;
    const ReleaseSites sites_;
    const FetchLimits limits_;
};

// The first line a freshly unpacked program prints for `--version`, run
// with a 10-second limit; throws ReleaseRefused when it does not answer.
std::string first_version_line(const std::filesystem::path& program);

}  // namespace kaldri

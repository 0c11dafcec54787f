#include "tool_fetcher.h"

#include <algorithm>

#include "child_process.h"
#include "plain_name.h"
#include "safe_unzip.h"
#include "sha256.h"
#include "sums_list.h"
#include "tool_errors.h"
#include "utf8_text.h"
#include "version_probe.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

constexpr const char* YTDLP_SUMS = "SHA2-256SUMS";
constexpr const char* YTDLP_SIGNATURE = "SHA2-256SUMS.sig";
constexpr std::uint64_t MAX_SIGNATURE_BYTES = std::uint64_t{64} * 1024;

// "v2.5.1" names Deno 2.5.1.
std::string without_v(const std::string& tag) { return tag.starts_with('v') ? tag.substr(1) : tag; }

}  // namespace

std::string first_version_line(const fs::path& program) {
    VersionAnswer answer;
    try {
        answer = ask_version(program, {});
    } catch (const std::exception& e) {
        throw ReleaseRefused(program.filename().string() + " does not run: " + e.what());
    }
    if (answer.exit.timed_out || answer.exit.signaled || answer.exit.code != 0 || !answer.first_line) {
        throw ReleaseRefused(program.filename().string() + " does not answer --version");
    }
    return *answer.first_line;
}

ToolFetcher::Release ToolFetcher::resolve(const std::string& latest_base, const std::string& first_file) const {
    // Every file comes from the release the first one redirects to, so a
    // release published meanwhile cannot mix its files with ours.
    const auto target = fetch_.redirect(latest_base + first_file);
    if (!target || !target->ends_with("/" + first_file)) return {latest_base, {}};
    Release release{target->substr(0, target->size() - first_file.size()), {}};
    const std::string folder = release.base.substr(0, release.base.size() - 1);
    std::string tag = folder.substr(folder.rfind('/') + 1);
    if (!tag.empty() && tag.size() <= 40 && std::all_of(tag.begin(), tag.end(), is_plain_name_char)) {
        release.tag = std::move(tag);
    }
    return release;
}

fs::path ToolFetcher::unpack(const Release& release, const ReleaseAsset& asset, const std::string& sha256,
                             const fs::path& incoming, const std::string& tool,
                             const ToolFetchObserver& observer) const {
    const fs::path archive = incoming / "archive.zip";
    Sha256 hash;
    const FetchProgress progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        if (observer) observer({tool, without_v(release.tag), done, total});
    };
    progress(0, std::nullopt);
    fetch_.to_file(release.base + asset.archive, archive, MAX_ARCHIVE_BYTES, hash, progress);
    if (hash.hex() != sha256) throw ReleaseRefused(asset.archive + " does not match its SHA-256");

    const fs::path unpacked = incoming / "unpacked";
    fs::create_directory(unpacked);
    unpack_zip(archive, unpacked, unzip_limits_);
    fs::remove(archive);
    fs::path program = unpacked / asset.executable;
    if (!fs::is_regular_file(fs::symlink_status(program))) {
        throw ReleaseRefused(asset.archive + " holds no " + asset.executable);
    }
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program;
}

bool ToolFetcher::fetch_ytdlp(const ReleaseAsset& asset, const std::optional<YtDlpVersion>& in_use,
                              const std::optional<YtDlpVersion>& newest_kept, const ToolFetchObserver& observer,
                              YtDlpChannel channel) const {
    const std::string& site = channel == YtDlpChannel::nightly ? sites_.ytdlp_nightly : sites_.ytdlp;
    if (site.empty()) throw FetchFailed("no nightly builds to fetch from");
    const char* store_name = ytdlp_store_name(channel);
    const Release release = resolve(site, YTDLP_SUMS);
    const auto sums = fetch_.text(release.base + YTDLP_SUMS, MAX_LIST_BYTES);
    const auto signature = fetch_.text(release.base + YTDLP_SIGNATURE, MAX_SIGNATURE_BYTES);
    ytdlp_key_.check(sums, signature);
    const auto sha256 = sum_for(sums, asset.archive);
    if (!sha256) throw ReleaseRefused(std::string(YTDLP_SUMS) + " does not list " + asset.archive);

    // The daily check ends here when nothing is new.
    const auto kept = store_.kept(store_name);
    if (std::any_of(kept.begin(), kept.end(), [&](const KeptVersion& v) { return v.sha256 == *sha256; })) {
        return false;
    }
    // The release's name is not signed: it may spare a download, never
    // allow one. The version the program gives decides below.
    const auto named = parse_ytdlp_version(release.tag);
    if (named && newest_kept && *named < *newest_kept) {
        throw ReleaseRefused("the latest yt-dlp release, " + release.tag + ", is older than the one kept (a rollback)");
    }
    if (named && in_use && *named <= *in_use) return false;

    const ToolStore::Incoming incoming(store_.root());
    const fs::path program = unpack(release, asset, *sha256, incoming.path(), "yt-dlp", observer);
    const std::string answer = first_version_line(program);
    const std::string line = answer.substr(0, answer.find(' '));
    const auto version = parse_ytdlp_version(line);
    if (!version) {
        throw ReleaseRefused("the fetched yt-dlp gave no date version (\"" + cut_chars(to_valid_utf8(answer), 40) +
                             "\")");
    }
    if (newest_kept && *version < *newest_kept) {
        throw ReleaseRefused("the fetched yt-dlp " + cut_chars(line, 40) + " is older than the one kept (a rollback)");
    }
    if (in_use && *version <= *in_use) return false;
    return store_.keep(program.parent_path(), store_name, line, *sha256).has_value();
}

bool ToolFetcher::fetch_deno(const ReleaseAsset& asset, const std::optional<DenoVersion>& newest_kept,
                             const ToolFetchObserver& observer) const {
    const std::string sum_file = asset.archive + ".sha256sum";
    const Release release = resolve(sites_.deno, sum_file);
    const auto sha256 = lone_sum(fetch_.text(release.base + sum_file, MAX_LIST_BYTES));
    if (!sha256) throw ReleaseRefused(sum_file + " holds no SHA-256");
    const auto kept = store_.kept("deno");
    if (std::any_of(kept.begin(), kept.end(), [&](const KeptVersion& v) { return v.sha256 == *sha256; })) {
        return false;
    }

    const ToolStore::Incoming incoming(store_.root());
    const fs::path program = unpack(release, asset, *sha256, incoming.path(), "Deno", observer);
    const std::string line = first_version_line(program);
    const auto version = parse_deno_version(line);
    if (!version || *version < DENO_MINIMUM) {
        throw ReleaseRefused("the fetched Deno is not " + deno_version_text(DENO_MINIMUM) + " or newer (\"" +
                             cut_chars(to_valid_utf8(line), 40) + "\")");
    }
    if (newest_kept && *version < *newest_kept) {
        throw ReleaseRefused("the fetched Deno " + deno_version_text(*version) +
                             " is older than the one kept (a rollback)");
    }
    return store_.keep(program.parent_path(), "deno", deno_version_text(*version), *sha256).has_value();
}

}  // namespace kaldri

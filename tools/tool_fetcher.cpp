/*
 * Turns the latest release of a tool into a kept version, or throws. fetch() first gets the
 * archive's SHA-256 from the release's list and stops early if that hash is kept already or the
 * release's name shows nothing newer. Otherwise it downloads, checks the hash, unpacks, runs the
 * program for its version and hands the folder to the store. The order matters: the hash is
 * compared before unpacking, and the version rules are applied to the program's own answer before
 * anything is kept. The fetcher's methods are const and share no changing state of their own.
 */
#include "tool_fetcher.h"

#include <algorithm>

#include "child_process.h"
#include "plain_name.h"
#include "safe_unzip.h"
#include "sha256.h"
#include "sums_list.h"
#include "tool_errors.h"
#include "tool_versions.h"
#include "utf8_text.h"
#include "version_probe.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

constexpr const char* SIGNED_SUMS = "SHA2-256SUMS";
constexpr const char* SIGNATURE = "SHA2-256SUMS.sig";

// "v2.5.1" names Deno 2.5.1.
std::string without_v(const std::string& tag) { return tag.starts_with('v') ? tag.substr(1) : tag; }

// The rollback rule, for every tool and whoever names the version: nothing
// older than the newest version kept.
void refuse_rollback(const ToolVersion& version, const std::optional<ToolVersion>& newest_kept,
                     const std::string& what) {
    // With nothing kept there is nothing to roll back from, and an equal version passes; the
    // caller decides what equal means.
    if (newest_kept && version < *newest_kept) throw ReleaseRefused(what + " is older than the one kept (a rollback)");
}

// What a fetched program that does not answer as the tool does is told.
std::string not_the_tool(Tool tool, const std::string& answer) {
    // The answer is the program's raw output, so it is made valid UTF-8 before it is cut and
    // quoted in a message.
    const std::string quoted = "(\"" + cut_chars(to_valid_utf8(answer), VERSION_CHARS_SHOWN) + "\")";
    if (tool == Tool::deno) return "the fetched Deno is not " + deno_version_text(DENO_MINIMUM) + " or newer " + quoted;
    return "the fetched yt-dlp gave no date version " + quoted;
}

// Deno must be recent enough for yt-dlp; any dated yt-dlp will do.
bool good_enough(const ToolVersion& version) {
    // get_if gives null when the version is not Deno's, which is what lets every yt-dlp version
    // through.
    const auto* deno = std::get_if<DenoVersion>(&version);
    return !deno || *deno >= DENO_MINIMUM;
}

}  // namespace

std::string first_version_line(const fs::path& program) {
    VersionAnswer answer;
    // Whatever stops the program from running becomes a ReleaseRefused, so a broken download is
    // reported as a bad release and not as a fetch to retry.
    try {
        answer = ask_version(program, {});
    } catch (const std::exception& e) {
        throw ReleaseRefused(program.filename().string() + " does not run: " + e.what());
    }
    // first_line is tested here because the return below dereferences it; a clean exit that
    // printed nothing is refused too.
    if (answer.exit.timed_out || answer.exit.signaled || answer.exit.code != 0 || !answer.first_line) {
        throw ReleaseRefused(program.filename().string() + " does not answer --version");
    }
    return *answer.first_line;
}

ToolFetcher::Release ToolFetcher::resolve(const std::string& latest_base, const std::string& first_file) const {
    // Every file comes from the release the first one redirects to, so a
    // release published meanwhile cannot mix its files with ours.
    const auto target = fetch_.redirect(latest_base + first_file);
    // Without a redirect that ends in the file's own name, the latest address serves as the base
    // and the tag stays empty, so fetch() has no name to judge by and goes by the program's
    // answer.
    if (!target || !target->ends_with("/" + first_file)) return {latest_base, {}};
    Release release{target->substr(0, target->size() - first_file.size()), {}};
    // The base ends in "/", as the test above made sure, so dropping one character is sound. A
    // target ending in "/2025.01.02/SHA2-256SUMS" gives a base ending in "/2025.01.02/" and the
    // tag "2025.01.02".
    const std::string folder = release.base.substr(0, release.base.size() - 1);
    std::string tag = folder.substr(folder.rfind('/') + 1);
    // The tag comes from a redirect and ends up in messages and progress, so an odd or long one is
    // dropped; the base is still used, and only the early version test is lost.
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
    // Told before the first byte, with no total yet, so that observers learn of the fetch while
    // the connection is still being made.
    progress(0, std::nullopt);
    fetch_.to_file(release.base + asset.archive, archive, limits_.max_archive_bytes, sha256, hash, progress);
    if (hash.hex() != sha256) throw ReleaseRefused(asset.archive + " does not match its SHA-256");

    const fs::path unpacked = incoming / "unpacked";
    fs::create_directory(unpacked);
    unpack_zip(archive, unpacked, limits_.unzip);
    fs::remove(archive);
    fs::path program = unpacked / asset.executable;
    // symlink_status does not follow links, so a link in the program's place is refused like a
    // missing file or a folder.
    if (!fs::is_regular_file(fs::symlink_status(program))) {
        throw ReleaseRefused(asset.archive + " holds no " + asset.executable);
    }
    // This replaces the mode the file was unpacked with by 0755; without the execute bits the
    // version probe could not start it.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program;
}

ToolFetcher::Listed ToolFetcher::listed_sum(Tool tool, const std::string& site, const ReleaseAsset& asset) const {
    if (row_of(tool).trust == Trust::signed_sums) {
        const Release release = resolve(site, SIGNED_SUMS);
        const auto sums = fetch_.text(release.base + SIGNED_SUMS, limits_.max_list_bytes);
        const auto signature = fetch_.text(release.base + SIGNATURE, limits_.max_signature_bytes);
        // The check comes before the list is searched, so no sum is taken from a list whose
        // signature has not been looked at.
        ytdlp_key_.check(sums, signature);
        auto sha256 = sum_for(sums, asset.archive);
        if (!sha256) throw ReleaseRefused(std::string(SIGNED_SUMS) + " does not list " + asset.archive);
        return {release, std::move(*sha256)};
    }
    // Here the archive has a sum file of its own, so resolve() follows that file's redirect
    // instead of the signed list's.
    const std::string sum_file = asset.archive + ".sha256sum";
    const Release release = resolve(site, sum_file);
    auto sha256 = lone_sum(fetch_.text(release.base + sum_file, limits_.max_list_bytes));
    if (!sha256) throw ReleaseRefused(sum_file + " holds no SHA-256");
    return {release, std::move(*sha256)};
}

bool ToolFetcher::fetch(Tool tool, const ReleaseAsset& asset, const std::optional<ToolVersion>& in_use,
                        const std::optional<ToolVersion>& newest_kept, const ToolFetchObserver& observer) const {
    const ToolRow& row = row_of(tool);
    const std::string& site = sites_.of(tool);
    if (site.empty())
        throw FetchFailed(tool == Tool::ytdlp_nightly ? "no nightly builds to fetch from"
                                                      : std::string("nowhere to fetch ") + row.shown_name + " from");
    const Listed listed = listed_sum(tool, site, asset);
    const Release& release = listed.release;
    const std::string& sha256 = listed.sha256;

    // The daily check ends here when nothing is new.
    const auto kept = store_.kept(row.store_name);
    // Kept versions are matched by the archive's hash, not by name, so a release already kept is
    // recognised even when its tag is missing.
    if (std::any_of(kept.begin(), kept.end(), [&](const KeptVersion& v) { return v.sha256 == sha256; })) return false;
    // A yt-dlp release's name is its version, but it is not signed: it may
    // spare a download, never allow one. The version the program gives
    // decides below.
    if (row.trust == Trust::signed_sums) {
        // A tag that does not read as a version skips both tests, and the archive is downloaded to
        // find out.
        if (const auto named = version_of_folder(tool, release.tag)) {
            refuse_rollback(*named, newest_kept,
                            std::string("the latest ") + row.shown_name + " release, " + release.tag + ",");
            if (in_use && *named <= *in_use) return false;
        }
    }

    // The unpacked program lives under this object's path, so it has to stay in scope until keep()
    // has taken the folder.
    const ToolStore::Incoming incoming(store_.root());
    const fs::path program = unpack(release, asset, sha256, incoming.path(), row.shown_name, observer);
    const std::string answer = first_version_line(program);
    const auto version = version_in_answer(tool, answer);
    if (!version || !good_enough(*version)) throw ReleaseRefused(not_the_tool(tool, answer));
    const std::string text = version_text(tool, *version, answer);
    // The same rule again, now on the version the program gave. For a tool without a signed list
    // this is the first time it is applied.
    refuse_rollback(*version, newest_kept,
                    std::string("the fetched ") + row.shown_name + " " + cut_chars(text, VERSION_CHARS_SHOWN));
    // Not newer than the one in use is no error. With 2025.01.01 kept and 2025.03.01 in use, a
    // fetched 2025.02.01 passes the rollback rule and ends here with false.
    if (in_use && *version <= *in_use) return false;
    return store_.keep(program.parent_path(), row.store_name, text, sha256).has_value();
}

}  // namespace kaldri

/*
 * Chooses the yt-dlp and Deno that a job runs, from the kept folders and the user's own programs,
 * and deletes kept versions no longer needed. The folders are listed anew for each choice and each
 * prune, so the disk is the record of what is kept. current() and prune() meet in leases_: a
 * choice first leases the kept folders, asks the programs without holding mutex_, then narrows the
 * lease to the folders it uses, while prune() spares leased versions.
 */
#include "tool_shelf.h"

#include <algorithm>

namespace kaldri {
namespace {

namespace fs = std::filesystem;

constexpr const char* KEPT = "kept by the helper";
constexpr const char* KEPT_NIGHTLY = "nightly build kept by the helper";

// A program in one of the store's folders: one of ours, which a lease keeps.
bool is_kept(const fs::path& store_root, const fs::path& program) {
    // Compared by text alone, with no look at the disk: for a store at /a/store, /usr/bin/yt-dlp
    // comes out as ../../usr/bin/yt-dlp and is not ours.
    const fs::path relative = program.lexically_normal().lexically_relative(store_root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

bool nightly_ahead(const std::vector<ToolShelf::Kept>& nightlies, const std::vector<ToolShelf::Kept>& stables) {
    return !nightlies.empty() && (stables.empty() || nightlies.front().version > stables.front().version);
}

ToolShelf::ToolShelf(const LocalTools& local, const ToolStore& store, std::optional<ReleaseAsset> ytdlp,
                     std::optional<ReleaseAsset> deno, const ActivityLog& activity, ShelfLimits limits)
    : local_(local), store_(store), ytdlp_(std::move(ytdlp)), deno_(std::move(deno)), activity_(activity),
      limits_(limits) {}

std::vector<ToolShelf::Kept> ToolShelf::newest_first(Tool tool) const {
    std::vector<Kept> sorted;
    for (auto& kept : store_.kept(row_of(tool).store_name)) {
        // A folder left out here also never enters prune()'s wanted list, so prune() deletes it.
        if (auto version = version_of_folder(tool, kept.version)) sorted.push_back({*version, std::move(kept)});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Kept& a, const Kept& b) { return a.version > b.version; });
    return sorted;
}

std::optional<ToolVersion> ToolShelf::newest_kept(Tool tool) const {
    const auto kept = newest_first(tool);
    if (kept.empty()) return std::nullopt;
    return kept.front().version;
}

void ToolShelf::prune() {
    // Held until the last removal, so lease_all_kept() lists the folders either before the prune,
    // which then spares them, or after it.
    const MutexLock lock(mutex_);
    const auto in_use = [&](const fs::path& folder) REQUIRES(mutex_) {
        const auto lease = leases_.find(folder);
        return lease != leases_.end() && !lease->second.expired();
    };
    const auto keep_only = [&](Tool tool, const std::vector<Kept>& sorted, std::size_t newest) REQUIRES(mutex_) {
        std::vector<std::string> wanted;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // With versions_kept at 2 and three versions, the third goes unless a job still leases
            // it.
            if (i < newest || in_use(sorted[i].kept.folder)) wanted.push_back(sorted[i].kept.version);
        }
        store_.remove_all_but(row_of(tool).store_name, wanted);
    };
    const auto stables = newest_first(Tool::ytdlp);
    const auto nightlies = newest_first(Tool::ytdlp_nightly);
    keep_only(Tool::ytdlp, stables, limits_.versions_kept);
    keep_only(Tool::deno, newest_first(Tool::deno), limits_.versions_kept);
    // A nightly no longer ahead gets 0, so it goes as soon as a prune finds it without a lease.
    keep_only(Tool::ytdlp_nightly, nightlies, nightly_ahead(nightlies, stables) ? 1 : 0);
    std::erase_if(leases_, [](const auto& lease) { return lease.second.expired(); });
}

std::vector<ToolCandidate> ToolShelf::kept_ytdlps() const {
    std::vector<ToolCandidate> candidates;
    if (!ytdlp_) return candidates;
    const auto stables = newest_first(Tool::ytdlp);
    const auto nightlies = newest_first(Tool::ytdlp_nightly);
    if (nightly_ahead(nightlies, stables)) {
        candidates.push_back({nightlies.front().kept.folder / ytdlp_->executable, KEPT_NIGHTLY, true});
    }
    for (const auto& stable : stables) candidates.push_back({stable.kept.folder / ytdlp_->executable, KEPT, true});
    return candidates;
}

std::optional<fs::path> ToolShelf::kept_deno(ChildStopper* stopper) const {
    if (!deno_) return std::nullopt;
    // A build that gives no answer or is too old does not end the search; the next in the list is
    // asked.
    for (const auto& deno : newest_first(Tool::deno)) {
        const fs::path program = deno.kept.folder / deno_->executable;
        const auto answered = local_.deno_version(program, stopper);
        if (answered && *answered >= DENO_MINIMUM) return program;
    }
    return std::nullopt;
}

// Each folder has one shared token, to which leases_ holds only a weak pointer. The returned
// vector holds the tokens, so a folder is free once the last lease on it is dropped, with no call
// back here. Folders must be spelled as the store lists them, since prune() looks them up by that
// path.
std::shared_ptr<const void> ToolShelf::lease_on(const std::vector<fs::path>& folders) {
    auto held = std::make_shared<std::vector<std::shared_ptr<const void>>>();
    for (const auto& folder : folders) {
        auto lease = leases_[folder].lock();
        if (!lease) {
            lease = std::make_shared<const char>(0);
            leases_[folder] = lease;
        }
        held->push_back(std::move(lease));
    }
    return held;
}

std::shared_ptr<const void> ToolShelf::lease_all_kept() {
    const MutexLock lock(mutex_);
    std::vector<fs::path> folders;
    for (const ToolRow& row : TOOLS) {
        for (const auto& kept : store_.kept(row.store_name)) folders.push_back(kept.folder);
    }
    return lease_on(folders);
}

std::optional<YtDlpChoice> ToolShelf::current(bool announce, ChildStopper* stopper) {
    // Every kept folder stays while the choice is made, so that a prune
    // between the choice and its own lease cannot remove what was chosen.
    const auto choosing = lease_all_kept();
    auto choice = local_.newest_ytdlp(kept_ytdlps(), stopper);
    if (!choice) {
        const MutexLock lock(mutex_);
        // After a first look that found nothing, a later build counts as a change and can be
        // logged; a name already shown stays.
        if (!shown_) shown_ = "";
        return std::nullopt;
    }
    std::vector<fs::path> kept_folders;
    if (is_kept(store_.root(), choice->program)) kept_folders.push_back(choice->program.parent_path());
    auto deno = local_.deno_on_path(*choice, stopper);
    if (!deno) {
        deno = kept_deno(stopper);
        if (deno) kept_folders.push_back(deno->parent_path());
    }
    // Asked versions cut short by a cancel say nothing of the choice.
    if (stopper && stopper->stopped()) return std::nullopt;
    YtDlpChoice chosen = LocalTools::with_deno(std::move(*choice), deno);
    // With no kept build to be had, a yt-dlp without YouTube's challenge
    // scripts may fetch them, into one folder, so that they come once.
    // Without the folder they still come, once per job.
    if (chosen.lacks_challenge_scripts) {
        std::error_code error;
        fs::create_directory(store_.scripts_cache(), error);
        if (error) {
            activity_.log("[WARN] Cannot make " + store_.scripts_cache().string() + " (" + error.message() +
                          "): yt-dlp fetches YouTube's challenge scripts anew for each job");
        }
        chosen.scripts_cache = store_.scripts_cache();
    }

    // The version is part of the key, so a program updated at the same path counts as a change.
    const std::string key = chosen.program.string() + "\n" + chosen.version_text;
    bool tell_log = false;
    {
        const MutexLock lock(mutex_);
        // `choosing` is still alive here, so the folders it covers pass to the narrower lease
        // without a gap.
        chosen.lease = lease_on(kept_folders);
        if (!shown_) {
            shown_ = key;
        } else if (announce && *shown_ != key) {
            // Only an announcing call records a change; a silent one leaves shown_ as it was, so
            // the next announcing call still tells of it.
            shown_ = key;
            tell_log = true;
        }
    }
    if (tell_log) activity_.log("[INFO] yt-dlp " + chosen.version_text + " ready (" + chosen.origin + ")");
    return chosen;
}

}  // namespace kaldri

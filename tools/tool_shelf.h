#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity_log.h"
#include "local_tools.h"
#include "mutex.h"
#include "release_assets.h"
#include "tool_store.h"
#include "tool_table.h"
#include "tools_config.h"

namespace kaldri {

// The versions the helper keeps, and the choice among them and the user's
// own: newest first, a lease on what a job runs (taken in the same read as
// the choice, so that a prune never removes it), and the prune to the
// newest few. Any thread.
class ToolShelf {
public:
    struct Kept {
        ToolVersion version;
        KeptVersion kept;
    };

    // `ytdlp` and `deno` are the builds for this computer; without one the
    // helper keeps none of that tool.
    ToolShelf(const LocalTools& local, const ToolStore& store, std::optional<ReleaseAsset> ytdlp,
              std::optional<ReleaseAsset> deno, const ActivityLog& activity, ShelfLimits limits);

    const std::optional<ReleaseAsset>& asset(Tool tool) const { return tool == Tool::deno ? deno_ : ytdlp_; }

    // The kept versions of `tool`, newest first; folders whose names are no
    // version of it are left out.
    std::vector<Kept> newest_first(Tool tool) const;
    std::optional<ToolVersion> newest_kept(Tool tool) const;

    // The newest yt-dlp now, the user's own or a kept one, with its Deno and
    // a lease on the kept folders it uses. With `announce`, the log hears
    // when the choice changed. A job's `stopper` ends the asking of versions
    // with the job.
    std::optional<YtDlpChoice> current(bool announce, ChildStopper* stopper = nullptr);
    // The newest kept Deno that answers as recent enough.
    std::optional<std::filesystem::path> kept_deno(ChildStopper* stopper = nullptr) const;

    // Keeps the newest versions of each tool and those in use; a nightly
    // only while it is newer than every stable kept. Throws when a version
    // cannot be removed.
    void prune();

private:
    std::vector<ToolCandidate> kept_ytdlps() const;
    // Under mutex_.
    std::shared_ptr<const void> lease_on(const std::vector<std::filesystem::path>& folders) REQUIRES(mutex_);
    // A lease on every folder kept now, listed in the same hold of mutex_
    // in which a prune lists what it removes.
    std::shared_ptr<const void> lease_all_kept();

    const LocalTools& local_;
    const ToolStore& store_;
    const std::optional<ReleaseAsset> ytdlp_;
    const std::optional<ReleaseAsset> deno_;
    const ActivityLog& activity_;
    const ShelfLimits limits_;
    mutable Mutex mutex_;
    std::map<std::filesystem::path, std::weak_ptr<const void>> leases_ GUARDED_BY(mutex_);
    // Guarded by mutex_: the choice the log last named, empty for none; unset
    // until the first look, which is the start-up lines' to tell.
    std::optional<std::string> shown_;
};

// The newest nightly stays in use only while it is newer than every stable
// kept: a stable at least as new takes its place.
bool nightly_ahead(const std::vector<ToolShelf::Kept>& nightlies, const std::vector<ToolShelf::Kept>& stables);

}  // namespace kaldri

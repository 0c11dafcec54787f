#include "tool_check.h"

#include "tool_errors.h"
#include "ytdlp_check.h"

namespace kaldri {

ToolCheck::ToolCheck(const ToolFetcher& fetcher, const ToolStore& store, ToolShelf& shelf, const LocalTools& local,
                     ToolProgress& progress, const ActivityLog& activity, Diagnostics diagnostics)
    : fetcher_(fetcher), store_(store), shelf_(shelf), local_(local), progress_(progress), activity_(activity),
      diagnostics_(std::move(diagnostics)) {}

std::string ToolCheck::last_failure() const {
    const MutexLock lock(mutex_);
    return last_failure_;
}

bool ToolCheck::run(const std::function<void()>& ytdlp_done) {
    try {
        store_.open();
    } catch (const std::exception& e) {
        report_failure(Tool::ytdlp, std::string("cannot keep tools in ") + store_.root().string() + ": " + e.what(),
                       false);
        ytdlp_done();
        return false;
    }
    // yt-dlp first, and then the jobs that wait for it go on: they run
    // without Deno while it comes. Deno's archive after yt-dlp's, not beside
    // it: on the user's one link the two would share the time that jobs
    // wait. Whether Deno is needed depends on the yt-dlp in use.
    const bool ytdlp_ok = check_ytdlp();
    ytdlp_done();
    const bool deno_ok = check_deno();
    prune();
    return ytdlp_ok && deno_ok;
}

bool ToolCheck::check_ytdlp() {
    if (!shelf_.asset(Tool::ytdlp)) return true;  // no build for this computer: only the user's own
    const auto before = shelf_.current(false);
    // A yt-dlp without YouTube's challenge scripts, however new, does not
    // stand in for a build that carries them.
    const bool usable = before && !before->lacks_challenge_scripts;
    return fetch(Tool::ytdlp, usable ? std::optional<ToolVersion>(before->version) : std::nullopt);
}

bool ToolCheck::check_deno() {
    if (!shelf_.asset(Tool::deno)) return true;
    const auto choice = shelf_.current(false);
    // Only for a yt-dlp that runs JavaScript (an older one does not) and
    // has no Deno of its own to use.
    if (!choice || choice->version.date < YTDLP_JS_RUNTIMES_SINCE || local_.deno_on_path(*choice)) return true;
    return fetch(Tool::deno, std::nullopt);
}

void ToolCheck::run_nightly() {
    const auto before = shelf_.current(false);
    fetch(Tool::ytdlp_nightly, before ? std::optional<ToolVersion>(before->version) : std::nullopt);
    prune();
}

bool ToolCheck::fetch(Tool tool, const std::optional<ToolVersion>& in_use) {
    const auto& asset = shelf_.asset(tool);
    if (!asset) return true;
    std::optional<std::string> failed;
    bool refused = false;
    try {
        const bool fetched =
            fetcher_.fetch(tool, *asset, in_use, shelf_.newest_kept(tool),
                           [this, tool](const ToolFetchProgress& progress) { progress_.tell(tool, progress); });
        progress_.tell(tool, std::nullopt);
        {
            const MutexLock lock(mutex_);
            last_warning_.erase(tool);
        }
        // Jobs that run from now on use it, and the log says so.
        if (fetched) shelf_.current(true);
        return true;
    } catch (const ReleaseRefused& e) {
        failed = e.what();
        refused = true;
    } catch (const std::exception& e) {
        failed = e.what();
    }
    progress_.tell(tool, std::nullopt);
    if (tool == Tool::ytdlp_nightly) {
        // A second chance that did not come: the job's own failure stands.
        diagnostics_(std::string("cannot get a yt-dlp nightly build: ") + *failed);
        if (refused) activity_.log(std::string("[WARN] Refused a yt-dlp nightly build: ") + *failed + ".");
    } else {
        report_failure(tool, *failed, refused);
    }
    return false;
}

void ToolCheck::report_failure(Tool tool, const std::string& why, bool refused) {
    const std::string shown = row_of(tool).shown_name;
    diagnostics_("cannot get " + shown + ": " + why);
    const auto choice = shelf_.current(false);
    bool matters = refused;
    std::string instead;
    if (tool == Tool::ytdlp) {
        if (!choice) {
            matters = true;
            instead = "No yt-dlp to use until the helper gets one; it tries again later.";
        } else {
            matters = matters || age_warning(*choice, std::chrono::system_clock::now(), "").has_value();
            instead = "Using yt-dlp " + choice->version_text + " (" + choice->origin + ") meanwhile.";
        }
    } else if (choice && (local_.deno_on_path(*choice) || shelf_.kept_deno())) {
        instead = "Using the Deno it has meanwhile.";
    } else {
        matters = true;
        instead = "YouTube downloads need it; the helper tries again later.";
    }
    const std::string line = "[WARN] " +
                             (refused ? "Refused a " + shown + " release: " : "Could not get " + shown + ": ") + why +
                             ". " + instead;
    {
        const MutexLock lock(mutex_);
        last_failure_ = why;
        if (!matters || last_warning_[tool] == line) return;
        last_warning_[tool] = line;
    }
    activity_.log(line);
}

void ToolCheck::prune() {
    try {
        shelf_.prune();
    } catch (const std::exception& e) {
        diagnostics_(std::string("cannot remove an old tool version: ") + e.what());
    }
}

}  // namespace kaldri

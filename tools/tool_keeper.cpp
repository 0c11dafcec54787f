#include "tool_keeper.h"

#include <algorithm>

#include "ascii_case.h"
#include "downloader.h"
#include "join.h"
#include "tool_errors.h"
#include "ytdlp_check.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr KeptTool YTDLP_TOOL{ytdlp_store_name(YtDlpChannel::stable), "yt-dlp"};
constexpr KeptTool DENO_TOOL{"deno", "Deno"};
constexpr const char* YTDLP = YTDLP_TOOL.store_name;
constexpr const char* DENO = DENO_TOOL.store_name;
constexpr const char* NIGHTLY = ytdlp_store_name(YtDlpChannel::nightly);
constexpr const char* KEPT = "kept by the helper";
constexpr const char* KEPT_NIGHTLY = "nightly build kept by the helper";
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};
// The version in use and the one before it, for a rollback by hand.
constexpr std::size_t VERSIONS_KEPT = 2;

std::optional<DenoVersion> deno_folder_version(const std::string& name) { return parse_deno_version("deno " + name); }

// The kept versions of a tool, newest first; those whose names are no
// version of it are left out.
template <class Version>
std::vector<std::pair<Version, KeptVersion>> newest_first(const std::vector<KeptVersion>& kept,
                                                          std::optional<Version> (*parse)(const std::string&)) {
    std::vector<std::pair<Version, KeptVersion>> sorted;
    for (const auto& version : kept) {
        if (const auto parsed = parse(version.version)) sorted.emplace_back(*parsed, version);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return sorted;
}

std::optional<YtDlpVersion> ytdlp_folder_version(const std::string& name) { return parse_ytdlp_version(name); }

}  // namespace

ToolKeeper::ToolKeeper(const LocalTools& local, const ToolStore& store, const ToolFetcher& fetcher,
                       std::optional<ReleaseAsset> ytdlp, std::optional<ReleaseAsset> deno, const ActivityLog& activity,
                       Diagnostics diagnostics, KeeperTimes times)
    : local_(local), store_(store), fetcher_(fetcher), ytdlp_asset_(std::move(ytdlp)), deno_asset_(std::move(deno)),
      has_nightly_(fetcher.has_nightly()), activity_(activity), diagnostics_(std::move(diagnostics)), times_(times) {}

ToolKeeper::~ToolKeeper() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ToolKeeper::start() {
    const std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

std::uint64_t ToolKeeper::checks_done() const {
    const std::lock_guard lock(mutex_);
    return checks_done_;
}

std::size_t ToolKeeper::jobs_waiting() const {
    const std::lock_guard lock(mutex_);
    return jobs_waiting_;
}

void ToolKeeper::run() {
    std::unique_lock lock(mutex_);
    // The wall clock, so a computer that slept a day checks when it wakes.
    auto next = system_clock::now() + std::chrono::duration_cast<system_clock::duration>(times_.first_check_delay);
    auto retry = std::chrono::duration_cast<system_clock::duration>(times_.first_retry);
    const auto interval = std::chrono::duration_cast<system_clock::duration>(times_.check_interval);
    while (!stopping_) {
        changed_.wait_until(lock, next, [&] { return stopping_ || requested_ || nightly_requested_; });
        if (stopping_) break;
        if (nightly_requested_) {
            nightly_requested_ = false;
            run_unlocked(lock, "the nightly check", [this] {
                check_nightly();
                return true;
            });
            ++nightly_checks_done_;
            last_nightly_check_ = system_clock::now();
            changed_.notify_all();
            continue;
        }
        if (!requested_ && system_clock::now() < next) continue;
        requested_ = false;
        const bool succeeded = run_unlocked(lock, "the tool check", [this] { return check(); });
        ++checks_done_;
        const auto now = system_clock::now();
        if (succeeded) {
            last_success_ = now;
            backing_off_until_.reset();
            retry = std::chrono::duration_cast<system_clock::duration>(times_.first_retry);
            next = now + interval;
        } else {
            next = now + retry;
            backing_off_until_ = next;
            retry = std::min(retry * 2, interval);
        }
        changed_.notify_all();
    }
}

bool ToolKeeper::run_unlocked(std::unique_lock<std::mutex>& lock, const char* what,
                              const std::function<bool()>& one_check) {
    checking_ = true;
    lock.unlock();
    bool succeeded = false;
    // Whatever one check throws, the checks go on: this thread ending would
    // end the helper.
    try {
        succeeded = one_check();
    } catch (const std::exception& e) {
        diagnostics_(std::string(what) + " failed: " + e.what());
    } catch (...) {
        diagnostics_(std::string(what) + " failed");
    }
    lock.lock();
    checking_ = false;
    return succeeded;
}

bool ToolKeeper::check() {
    try {
        store_.open();
    } catch (const std::exception& e) {
        report_failure(YTDLP_TOOL, std::string("cannot keep tools in ") + store_.root().string() + ": " + e.what(),
                       false);
        end_ytdlp_part();
        return false;
    }
    // yt-dlp first, and then the jobs that wait for it go on: they run
    // without Deno while it comes. Deno's archive after yt-dlp's, not beside
    // it: on the user's one link the two would share the time that jobs
    // wait. Whether Deno is needed depends on the yt-dlp in use.
    const bool ytdlp_ok = guarded("the yt-dlp check", [this] { return check_ytdlp_release(); });
    end_ytdlp_part();
    const bool deno_ok = guarded("the Deno check", [this] { return check_deno_release(); });
    try {
        prune();
    } catch (const std::exception& e) {
        diagnostics_(std::string("cannot remove an old tool version: ") + e.what());
    }
    return ytdlp_ok && deno_ok;
}

void ToolKeeper::end_ytdlp_part() {
    {
        const std::lock_guard lock(mutex_);
        ytdlp_parts_done_ = checks_done_ + 1;
    }
    changed_.notify_all();
}

bool ToolKeeper::guarded(const char* what, const std::function<bool()>& part) {
    try {
        return part();
    } catch (const std::exception& e) {
        diagnostics_(std::string(what) + " failed: " + e.what());
    } catch (...) {
        diagnostics_(std::string(what) + " failed");
    }
    return false;
}

bool ToolKeeper::check_ytdlp_release() {
    if (!ytdlp_asset_) return true;  // no build for this computer: only the user's own
    const auto before = current(false);
    const auto kept = newest_first(store_.kept(YTDLP), ytdlp_folder_version);
    try {
        const auto fetched = fetcher_.fetch_ytdlp(*ytdlp_asset_, before ? std::optional(before->version) : std::nullopt,
                                                  kept.empty() ? std::nullopt : std::optional(kept.front().first),
                                                  [this](const ToolFetchProgress& progress) { tell(YTDLP, progress); });
        tell(YTDLP, std::nullopt);
        {
            const std::lock_guard lock(mutex_);
            last_warning_.erase(YTDLP);
        }
        if (fetched) current(true);
        return true;
    } catch (const ReleaseRefused& e) {
        tell(YTDLP, std::nullopt);
        report_failure(YTDLP_TOOL, e.what(), true);
    } catch (const std::exception& e) {
        tell(YTDLP, std::nullopt);
        report_failure(YTDLP_TOOL, e.what(), false);
    }
    return false;
}

bool ToolKeeper::check_deno_release() {
    if (!deno_asset_) return true;
    const auto choice = current(false);
    // Only for a yt-dlp that runs JavaScript (an older one does not) and
    // has no Deno of its own to use.
    if (!choice || choice->version.date < YTDLP_JS_RUNTIMES_SINCE || local_.deno_on_path(*choice)) return true;
    const auto kept = newest_first(store_.kept(DENO), deno_folder_version);
    try {
        const auto fetched =
            fetcher_.fetch_deno(*deno_asset_, kept.empty() ? std::nullopt : std::optional(kept.front().first),
                                [this](const ToolFetchProgress& progress) { tell(DENO, progress); });
        tell(DENO, std::nullopt);
        {
            const std::lock_guard lock(mutex_);
            last_warning_.erase(DENO);
        }
        // Jobs that run from now on name it.
        if (fetched) current(true);
        return true;
    } catch (const ReleaseRefused& e) {
        tell(DENO, std::nullopt);
        report_failure(DENO_TOOL, e.what(), true);
    } catch (const std::exception& e) {
        tell(DENO, std::nullopt);
        report_failure(DENO_TOOL, e.what(), false);
    }
    return false;
}

void ToolKeeper::check_nightly() {
    const auto before = current(false);
    const auto kept = newest_first(store_.kept(NIGHTLY), ytdlp_folder_version);
    try {
        const auto fetched = fetcher_.fetch_ytdlp(
            *ytdlp_asset_, before ? std::optional(before->version) : std::nullopt,
            kept.empty() ? std::nullopt : std::optional(kept.front().first),
            [this](const ToolFetchProgress& progress) { tell(NIGHTLY, progress); }, YtDlpChannel::nightly);
        tell(NIGHTLY, std::nullopt);
        if (fetched) current(true);
    } catch (const ReleaseRefused& e) {
        tell(NIGHTLY, std::nullopt);
        diagnostics_(std::string("cannot get a yt-dlp nightly build: ") + e.what());
        activity_.log(std::string("[WARN] Refused a yt-dlp nightly build: ") + e.what() + ".");
    } catch (const std::exception& e) {
        tell(NIGHTLY, std::nullopt);
        diagnostics_(std::string("cannot get a yt-dlp nightly build: ") + e.what());
    }
    try {
        prune();
    } catch (const std::exception& e) {
        diagnostics_(std::string("cannot remove an old tool version: ") + e.what());
    }
}

void ToolKeeper::prune() {
    const std::lock_guard lock(mutex_);
    const auto in_use = [&](const fs::path& folder) {
        const auto lease = leases_.find(folder);
        return lease != leases_.end() && !lease->second.expired();
    };
    const auto prune_tool = [&](const std::string& tool, const auto& sorted) {
        std::vector<std::string> wanted;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i < VERSIONS_KEPT || in_use(sorted[i].second.folder)) wanted.push_back(sorted[i].second.version);
        }
        store_.remove_all_but(tool, wanted);
    };
    const auto stables = newest_first(store_.kept(YTDLP), ytdlp_folder_version);
    prune_tool(YTDLP, stables);
    prune_tool(DENO, newest_first(store_.kept(DENO), deno_folder_version));
    // A nightly stays only while it is newer than every stable kept: a stable
    // at least as new takes its place.
    std::vector<std::string> nightly_wanted;
    const auto nightlies = newest_first(store_.kept(NIGHTLY), ytdlp_folder_version);
    for (std::size_t i = 0; i < nightlies.size(); ++i) {
        const bool newest_and_ahead = i == 0 && (stables.empty() || nightlies[i].first > stables.front().first);
        if (newest_and_ahead || in_use(nightlies[i].second.folder))
            nightly_wanted.push_back(nightlies[i].second.version);
    }
    store_.remove_all_but(NIGHTLY, nightly_wanted);
    std::erase_if(leases_, [](const auto& lease) { return lease.second.expired(); });
}

std::vector<ToolCandidate> ToolKeeper::kept_ytdlps() const {
    std::vector<ToolCandidate> candidates;
    if (!ytdlp_asset_) return candidates;
    const auto stables = newest_first(store_.kept(YTDLP), ytdlp_folder_version);
    // The newest nightly, while it is ahead of every stable kept.
    const auto nightlies = newest_first(store_.kept(NIGHTLY), ytdlp_folder_version);
    if (!nightlies.empty() && (stables.empty() || nightlies.front().first > stables.front().first)) {
        candidates.push_back({nightlies.front().second.folder / ytdlp_asset_->executable, KEPT_NIGHTLY});
    }
    for (const auto& [version, kept] : stables) candidates.push_back({kept.folder / ytdlp_asset_->executable, KEPT});
    return candidates;
}

std::optional<fs::path> ToolKeeper::kept_deno(ChildStopper* stopper) const {
    if (!deno_asset_) return std::nullopt;
    for (const auto& [version, kept] : newest_first(store_.kept(DENO), deno_folder_version)) {
        const fs::path program = kept.folder / deno_asset_->executable;
        const auto answered = local_.deno_version(program, stopper);
        if (answered && *answered >= DENO_MINIMUM) return program;
    }
    return std::nullopt;
}

std::shared_ptr<const void> ToolKeeper::lease_on(const std::vector<fs::path>& folders) {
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

std::shared_ptr<const void> ToolKeeper::lease_all_kept() {
    const std::lock_guard lock(mutex_);
    std::vector<fs::path> folders;
    for (const char* tool : {YTDLP, NIGHTLY, DENO}) {
        for (const auto& kept : store_.kept(tool)) folders.push_back(kept.folder);
    }
    return lease_on(folders);
}

std::optional<YtDlpChoice> ToolKeeper::current(bool announce, ChildStopper* stopper) {
    // Every kept folder stays while the choice is made, so that a prune
    // between the choice and its own lease cannot remove what was chosen.
    const auto choosing = lease_all_kept();
    auto choice = local_.newest_ytdlp(kept_ytdlps(), stopper);
    if (!choice) {
        const std::lock_guard lock(mutex_);
        if (!shown_) shown_ = "";
        return std::nullopt;
    }
    std::vector<fs::path> kept_folders;
    if (choice->origin == KEPT || choice->origin == KEPT_NIGHTLY) kept_folders.push_back(choice->program.parent_path());
    auto deno = local_.deno_on_path(*choice, stopper);
    if (!deno) {
        deno = kept_deno(stopper);
        if (deno) kept_folders.push_back(deno->parent_path());
    }
    // Asked versions cut short by a cancel say nothing of the choice.
    if (stopper && stopper->stopped()) return std::nullopt;
    YtDlpChoice chosen = LocalTools::with_deno(std::move(*choice), deno);

    const std::string key = chosen.program.string() + "\n" + chosen.version_text;
    bool tell_log = false;
    {
        const std::lock_guard lock(mutex_);
        chosen.lease = lease_on(kept_folders);
        if (!shown_) {
            shown_ = key;
        } else if (announce && *shown_ != key) {
            shown_ = key;
            tell_log = true;
        }
    }
    if (tell_log) activity_.log("[INFO] yt-dlp " + chosen.version_text + " ready (" + chosen.origin + ")");
    return chosen;
}

std::vector<std::string> ToolKeeper::startup_warnings(system_clock::time_point now) {
    YtDlpRemedies remedies = ytdlp_asset_ ? fetching_remedies() : YtDlpRemedies{};
    if (!deno_asset_) remedies.deno = YtDlpRemedies{}.deno;
    const auto choice = current(false);
    std::vector<std::string> lines;
    if (!choice) {
        for (auto& line : check_ytdlp(local_, now, remedies)) {
            if (line != no_deno_warning(remedies.deno) || !kept_deno()) lines.push_back(std::move(line));
        }
        return lines;
    }
    if (auto old = age_warning(*choice, now, remedies.update)) lines.push_back(std::move(*old));
    if (!local_.deno_on_path(*choice) && !kept_deno()) lines.push_back(no_deno_warning(remedies.deno));
    return lines;
}

void ToolKeeper::report_failure(const KeptTool& kept_tool, const std::string& why, bool refused) {
    const std::string tool = kept_tool.shown_name;
    diagnostics_("cannot get " + tool + ": " + why);
    const auto choice = current(false);
    bool matters = refused;
    std::string instead;
    if (std::string_view(kept_tool.store_name) == YTDLP) {
        if (!choice) {
            matters = true;
            instead = "No yt-dlp to use until the helper gets one; it tries again later.";
        } else {
            matters = matters || age_warning(*choice, system_clock::now(), "").has_value();
            instead = "Using yt-dlp " + choice->version_text + " (" + choice->origin + ") meanwhile.";
        }
    } else if (choice && (local_.deno_on_path(*choice) || kept_deno())) {
        instead = "Using the Deno it has meanwhile.";
    } else {
        matters = true;
        instead = "YouTube downloads need it; the helper tries again later.";
    }
    const std::string line = "[WARN] " +
                             (refused ? "Refused a " + tool + " release: " : "Could not get " + tool + ": ") + why +
                             ". " + instead;
    {
        const std::lock_guard lock(mutex_);
        last_failure_ = why;
        if (!matters || last_warning_[kept_tool.store_name] == line) return;
        last_warning_[kept_tool.store_name] = line;
    }
    activity_.log(line);
}

void ToolKeeper::tell(const char* fetch, const std::optional<ToolFetchProgress>& progress) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard told(progress_mutex_);
    if (progress) {
        const bool whole = progress->total_bytes && progress->done_bytes >= *progress->total_bytes;
        auto& last = last_told_[fetch];
        if (!whole && progress->done_bytes > 0 && now - last < PROGRESS_INTERVAL) return;
        last = now;
        fetches_[fetch] = *progress;
        const std::string tool = ascii_lower(progress->tool);
        const std::lock_guard listed(preparing_mutex_);
        for (const auto& [job, wanted] : preparing_) {
            if (wanted == tool) job->report_preparing(tool, progress->done_bytes, progress->total_bytes);
        }
    } else {
        fetches_.erase(fetch);
        last_told_.erase(fetch);
    }
    if (!observer_) return;
    // The window shows one fetch: yt-dlp's, which jobs wait for, before Deno's.
    const auto ytdlp = fetches_.find(YTDLP);
    if (ytdlp != fetches_.end()) {
        observer_(ytdlp->second);
    } else {
        observer_(fetches_.empty() ? std::nullopt : std::optional(fetches_.begin()->second));
    }
}

void ToolKeeper::wait(std::unique_lock<std::mutex>& lock, JobTicket& job, const char* tool,
                      const std::function<bool()>& done) {
    // The ticket calls its waker under its own lock, which is never taken
    // while ours is held: the order is always ticket, then keeper.
    const auto woken = std::make_shared<std::atomic<bool>>(false);
    lock.unlock();
    job.set_waker([this, woken] {
        woken->store(true);
        const std::lock_guard wake_lock(mutex_);
        changed_.notify_all();
    });
    struct ClearWaker {
        JobTicket& job;
        ~ClearWaker() { job.set_waker({}); }
    } clear{job};
    // Its page sees it wait for the tool, and how the fetch goes.
    job.begin_preparing(tool);
    {
        const std::lock_guard listed(preparing_mutex_);
        preparing_.emplace_back(&job, tool);
    }
    struct Unlist {
        ToolKeeper& keeper;
        JobTicket& job;
        ~Unlist() {
            const std::lock_guard listed(keeper.preparing_mutex_);
            std::erase_if(keeper.preparing_, [this](const auto& waiting) { return waiting.first == &job; });
        }
    } unlist{*this, job};
    lock.lock();
    ++jobs_waiting_;
    changed_.wait(lock, [&] { return woken->load() || done(); });
    --jobs_waiting_;
    lock.unlock();
    job.begin_download();
    lock.lock();
}

std::optional<std::uint64_t> ToolKeeper::ask_for_check(system_clock::time_point now) {
    if (!ytdlp_asset_ || !started_ || stopping_) return std::nullopt;
    // One check at a time: the one that runs is the answer.
    if (checking_) return checks_done_ + 1;
    // After a failure, whoever asks waits for the back-off like the timer.
    if (backing_off_until_ && now < *backing_off_until_) return std::nullopt;
    requested_ = true;
    changed_.notify_all();
    return checks_done_ + 1;
}

YtDlpChoice ToolKeeper::choose(JobTicket& job) {
    bool waited = false;
    for (;;) {
        auto choice = current(true, &job.child_stopper());
        job.throw_if_cancelled();
        if (choice) return std::move(*choice);
        std::unique_lock lock(mutex_);
        // With none at all, a job waits for one check: the first, or the
        // one that runs as it comes; never for the retries after it.
        const bool first_pending = checks_done_ == 0 || checking_ || requested_;
        const auto target = !waited && first_pending ? ask_for_check(system_clock::now()) : std::nullopt;
        if (!target) {
            const auto& dirs = local_.places().search_dirs;
            std::string why = "no working yt-dlp found (looked in " +
                              (dirs.empty() ? std::string("nowhere") : join(dirs, ", ")) + ")";
            if (!last_failure_.empty()) why += ", and the helper could not get one: " + last_failure_;
            throw NoDownloader(why);
        }
        waited = true;
        // The yt-dlp of that check is enough: Deno may still be on its way.
        wait(lock, job, YTDLP, [&] { return stopping_ || ytdlp_parts_done_ >= *target; });
    }
}

std::optional<YtDlpChoice> ToolKeeper::renew_after_failure(const YtDlpChoice& failed, JobTicket& job) {
    {
        std::unique_lock lock(mutex_);
        const auto now = system_clock::now();
        const bool fresh = last_success_ && now - *last_success_ < times_.recheck_gap;
        if (const auto target = fresh ? std::nullopt : ask_for_check(now)) {
            wait(lock, job, YTDLP, [&] { return stopping_ || checks_done_ >= *target; });
        }
    }
    auto choice = current(true, &job.child_stopper());
    job.throw_if_cancelled();
    if (choice && choice->version > failed.version) return choice;
    return std::nullopt;
}

std::optional<YtDlpChoice> ToolKeeper::renew_with_deno(const YtDlpChoice& failed, JobTicket& job) {
    if (!deno_asset_) return std::nullopt;
    const auto with_deno = [&]() -> std::optional<YtDlpChoice> {
        auto choice = current(true, &job.child_stopper());
        job.throw_if_cancelled();
        if (choice && choice->deno && choice->version >= failed.version) return choice;
        return std::nullopt;
    };
    // It may have come while the job ran.
    if (auto choice = with_deno()) return choice;
    {
        std::unique_lock lock(mutex_);
        const auto now = system_clock::now();
        // A check that succeeded this recently got Deno if it could.
        const bool fresh = !checking_ && last_success_ && now - *last_success_ < times_.recheck_gap;
        if (const auto target = fresh ? std::nullopt : ask_for_check(now)) {
            wait(lock, job, DENO, [&] { return stopping_ || checks_done_ >= *target; });
        }
    }
    return with_deno();
}

std::optional<YtDlpChoice> ToolKeeper::renew_from_nightly(const YtDlpChoice& failed, JobTicket& job) {
    {
        std::unique_lock lock(mutex_);
        const auto now = system_clock::now();
        const bool recent = last_nightly_check_ && now - *last_nightly_check_ < times_.recheck_gap;
        if (has_nightly_ && ytdlp_asset_ && started_ && !stopping_ && !recent) {
            // After the one that may run now, so that it sees this failure.
            const auto target = nightly_checks_done_ + 1;
            nightly_requested_ = true;
            changed_.notify_all();
            wait(lock, job, YTDLP, [&] { return stopping_ || nightly_checks_done_ >= target; });
        }
    }
    auto choice = current(true, &job.child_stopper());
    job.throw_if_cancelled();
    if (choice && choice->version > failed.version) return choice;
    return std::nullopt;
}

}  // namespace kaldri

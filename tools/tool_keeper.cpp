#include "tool_keeper.h"

#include "downloader.h"
#include "ytdlp_check.h"

namespace kaldri {

ToolKeeper::ToolKeeper(const KeeperParts& parts, KeeperBuilds builds, KeeperTimes times, ShelfLimits shelf)
    : local_(parts.local), on_readiness_(parts.on_readiness), progress_(shelf.progress_interval, parts.on_fetch),
      shelf_(parts.local, parts.store, std::move(builds.ytdlp), std::move(builds.deno), parts.activity, shelf),
      check_(parts.fetcher, parts.store, shelf_, parts.local, progress_, parts.activity, parts.diagnostics),
      // The schedule is the last part made and the first to go, so the
      // check it runs outlives its thread.
      schedule_(
          times, shelf_.asset(Tool::ytdlp).has_value(), parts.fetcher.has_site(Tool::ytdlp_nightly),
          [this](const std::function<void()>& ytdlp_done) {
              const bool fine = check_.run(ytdlp_done);
              tell_readiness();
              return fine;
          },
          [this] { check_.run_nightly(); }, parts.diagnostics) {}

std::vector<std::string> ToolKeeper::startup_warnings(std::chrono::system_clock::time_point now) {
    YtDlpRemedies remedies = shelf_.asset(Tool::ytdlp) ? fetching_remedies() : YtDlpRemedies{};
    if (!shelf_.asset(Tool::deno)) remedies.deno = YtDlpRemedies{}.deno;
    const auto choice = shelf_.current(false);
    std::vector<std::string> lines;
    if (!choice) {
        tell_readiness();
        for (auto& line : check_ytdlp(local_, now, remedies)) {
            if (line != no_deno_warning(remedies.deno) || !shelf_.kept_deno()) lines.push_back(std::move(line));
        }
        return lines;
    }
    if (auto old = age_warning(*choice, now, remedies.update)) lines.push_back(std::move(*old));
    if (!local_.deno_on_path(*choice) && !shelf_.kept_deno()) lines.push_back(no_deno_warning(remedies.deno));
    return lines;
}

void ToolKeeper::tell_readiness() {
    if (!on_readiness_) return;
    if (shelf_.current(false)) {
        on_readiness_("");
        return;
    }
    const std::string failure = check_.last_failure();
    // Until a check failed, the helper is getting one: the card shows that.
    if (shelf_.asset(Tool::ytdlp) && failure.empty()) return;
    on_readiness_(no_ytdlp_notice(failure));
}

void ToolKeeper::wait_for(const ToolSchedule::Wait& wait, JobTicket& job, Tool tool) {
    // Its page sees it wait for the tool, and how the fetch goes.
    const auto listed = progress_.enlist(job, tool);
    job.begin_preparing(row_of(tool).job_name);
    schedule_.wait(wait, job);
    job.begin_download();
}

YtDlpChoice ToolKeeper::choose(JobTicket& job) {
    bool waited = false;
    for (;;) {
        auto choice = shelf_.current(true, &job.child_stopper());
        job.throw_if_cancelled();
        if (choice) {
            if (on_readiness_) on_readiness_("");
            return std::move(*choice);
        }
        // With none at all, a job waits for one check: the first, or the one
        // that runs as it comes; never for the retries after it. The yt-dlp
        // of that check is enough: Deno may still be on its way.
        const auto wait = schedule_.first_check_for(waited);
        if (!wait) {
            std::string why = local_.none_found();
            if (const auto failure = check_.last_failure(); !failure.empty()) {
                why += ", and the helper could not get one: " + failure;
            }
            tell_readiness();
            throw NoDownloader(why);
        }
        waited = true;
        wait_for(*wait, job, Tool::ytdlp);
    }
}

std::optional<YtDlpChoice> ToolKeeper::newer_than(const YtDlpChoice& failed, JobTicket& job) {
    auto choice = shelf_.current(true, &job.child_stopper());
    job.throw_if_cancelled();
    if (choice && choice->version > failed.version) return choice;
    return std::nullopt;
}

std::optional<YtDlpChoice> ToolKeeper::renew_after_failure(const YtDlpChoice& failed, JobTicket& job) {
    if (const auto wait = schedule_.check_unless_fresh(false)) wait_for(*wait, job, Tool::ytdlp);
    return newer_than(failed, job);
}

std::optional<YtDlpChoice> ToolKeeper::renew_with_deno(const YtDlpChoice& failed, JobTicket& job) {
    if (!shelf_.asset(Tool::deno)) return std::nullopt;
    const auto with_deno = [&]() -> std::optional<YtDlpChoice> {
        auto choice = shelf_.current(true, &job.child_stopper());
        job.throw_if_cancelled();
        if (choice && choice->deno && choice->version >= failed.version) return choice;
        return std::nullopt;
    };
    // It may have come while the job ran.
    if (auto choice = with_deno()) return choice;
    // A check that succeeded this recently, with none running, got Deno if
    // it could.
    if (const auto wait = schedule_.check_unless_fresh(true)) wait_for(*wait, job, Tool::deno);
    return with_deno();
}

std::optional<YtDlpChoice> ToolKeeper::renew_from_nightly(const YtDlpChoice& failed, JobTicket& job) {
    if (const auto wait = schedule_.nightly_unless_recent()) wait_for(*wait, job, Tool::ytdlp_nightly);
    return newer_than(failed, job);
}

}  // namespace kaldri

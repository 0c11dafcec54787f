#pragma once

#include <functional>
#include <optional>
#include <string>

#include "job_ticket.h"
#include "ytdlp_choice.h"

namespace kaldri {

// Told whether jobs can get a yt-dlp now: an empty text when they can, else
// what the window says until they can (why not, and what to do). On
// whichever thread found out; may be empty.
using YtDlpReadiness = std::function<void(const std::string& notice)>;

// Where jobs get their yt-dlp.
class YtDlpSource {
public:
    virtual ~YtDlpSource() = default;

    // The yt-dlp for a job starting now. May wait (while the first one is
    // being fetched); throws JobCancelled when `job` is cancelled meanwhile,
    // and NoDownloader saying why when there is none.
    virtual YtDlpChoice choose(JobTicket& job) = 0;

    // After `failed` failed in a way that a newer yt-dlp typically mends:
    // looks for one (it may fetch it) and returns it, or none when there is
    // no newer one. At most once per job.
    virtual std::optional<YtDlpChoice> renew_after_failure(const YtDlpChoice& failed, JobTicket& job) = 0;

    // After `failed` ran without Deno, which was on its way, and failed in
    // a way that a newer set of tools mends: waits for Deno and returns the
    // yt-dlp to run with it, or none when there is none to wait for. At
    // most once per job, before renew_after_failure.
    virtual std::optional<YtDlpChoice> renew_with_deno(const YtDlpChoice& /*failed*/, JobTicket& /*job*/) {
        return std::nullopt;
    }

    // When the newest stable yt-dlp still fails so: the newest nightly
    // build, verified as a release is, when there is one newer than
    // `failed`. At most once per job, after renew_after_failure.
    virtual std::optional<YtDlpChoice> renew_from_nightly(const YtDlpChoice& /*failed*/, JobTicket& /*job*/) {
        return std::nullopt;
    }
};

}  // namespace kaldri

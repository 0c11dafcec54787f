/*
 * Turns a lookup of the local tools into one job's choice, telling the readiness callback on the
 * way.
 */
#include "local_ytdlp_source.h"

#include <string>

#include "downloader.h"
#include "ytdlp_check.h"

namespace kaldri {

YtDlpChoice LocalYtDlpSource::choose(JobTicket& job) {
    auto choice = tools_.newest_ytdlp({}, &job.child_stopper());
    // Checked before the empty choice, so a cancel is not told as a missing yt-dlp.
    job.throw_if_cancelled();
    if (!choice) {
        if (readiness_) readiness_(no_ytdlp_notice(""));
        throw NoDownloader(tools_.none_found() + "; install it and try again");
    }
    if (readiness_) readiness_("");
    const auto deno = tools_.deno_on_path(*choice, &job.child_stopper());
    job.throw_if_cancelled();
    return LocalTools::with_deno(std::move(*choice), deno);
}

}  // namespace kaldri

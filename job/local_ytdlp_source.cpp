#include "local_ytdlp_source.h"

#include <string>

#include "downloader.h"

namespace kaldri {

YtDlpChoice LocalYtDlpSource::choose(JobTicket& job) {
    auto choice = tools_.newest_ytdlp({}, &job.child_stopper());
    job.throw_if_cancelled();
    if (!choice) {
        throw NoDownloader(tools_.none_found() + "; install it and try again");
    }
    const auto deno = tools_.deno_on_path(*choice, &job.child_stopper());
    job.throw_if_cancelled();
    return LocalTools::with_deno(std::move(*choice), deno);
}

}  // namespace kaldri

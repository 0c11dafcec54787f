#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "activity_log.h"
#include "api_server.h"
#include "curl_uploader.h"
#include "download_job.h"
#include "helper_config.h"
#include "job_board.h"
#include "keep_awake.h"
#include "service_thread.h"
#include "ytdlp_downloader.h"
#include "ytdlp_setup.h"

namespace kaldri {

class KALDRIHelperGUI;

// The helper behind its window: the one place that makes the service's
// parts, each given what it talks to and whom it tells, and that starts
// their threads. The entry point makes it on the UI thread once the window
// stands, and it lives until the process ends: Quit ends the process at once,
// running no destructor, and the threads below may use any part to the last.
//
// Its threads, all started from start():
// - the service thread: the start-up lines, then binds and serves; it is the
//   listener's network thread, and the listener starts its handler thread;
// - the start-up check, beside it, for the lines about yt-dlp and Deno;
// - the sweep of job folders an ended helper left, once the port is ours;
// - the tools' schedule (in a fetching build), once the listener answers.
// docs/architecture.md has what each owns and what crosses between them.
class Helper {
public:
    // Told of every job's progress, from the jobs' threads (the app's
    // updater holds its relaunch back while a job works); may be empty.
    using JobObserver = std::function<void(const JobProgress&)>;

    // `on_service_failed` hears, on the service thread, that the listener
    // could not start or stopped with an error; may be empty.
    Helper(const HelperConfig& config, KALDRIHelperGUI& window, ServiceFailed on_service_failed = {},
           JobObserver on_job = {});
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Starts the service thread and returns at once. UI thread, once.
    void start();

    // The window's Cancel of the job with this serial. UI thread.
    void cancel(std::uint64_t serial);

    // A line of the helper's own in the activity log. Any thread.
    void log(const std::string& line) const { activity_.log(line); }

private:
    // The service thread's work: binds, starts what waits for the port, and
    // serves until the listener stops; throws what stops it.
    void serve();
    // Removes the job folders an ended helper left, beside serving.
    void sweep_stale_job_folders();

    const HelperConfig config_;
    KALDRIHelperGUI& window_;
    const ServiceFailed on_service_failed_;
    const JobObserver on_job_;
    KeepAwake keep_awake_;
    const ActivityLog activity_;
    JobBoard board_;
    const std::unique_ptr<YtDlpSetup> ytdlp_;
    YtDlpDownloader downloader_;
    CurlUploader uploader_;
    DownloadJob job_;
    ApiServer server_;
};

}  // namespace kaldri

#include "helper.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "constants.h"
#include "helper_gui.h"
#include "open_files_limit.h"
#include "service_thread.h"
#include "stale_job_folders.h"
#include "system_log.h"
#include "system_proxies.h"

namespace kaldri {
namespace {

// The listener's own diagnostics, and the tool checks', go where the
// system's console keeps them.
void to_console(const std::string& line) { to_system_log(line); }

}  // namespace

Helper::Helper(const HelperConfig& config, KALDRIHelperGUI& window, ServiceFailed on_service_failed, JobObserver on_job)
    : config_(config), window_(window), on_service_failed_(std::move(on_service_failed)), on_job_(std::move(on_job)),
      activity_(local_now, [&window](std::string line) { window.append_log(std::move(line)); }),
      board_(activity_,
             {.on_change =
                  [this](const JobProgress& progress) {
                      keep_awake_.on_job(progress);
                      if (on_job_) on_job_(progress);
                      window_.set_job(progress);
                  },
              .on_waiting = [&window](std::vector<WaitingJob> waiting) { window.set_waiting(std::move(waiting)); }}),
      ytdlp_(make_ytdlp_setup(
          config_.ytdlp, activity_, to_console,
          [&window](const std::optional<ToolFetchProgress>& progress) { window.set_tool_fetch(progress); },
          [&window](const std::string& notice) { window.set_notice(Notice::tools, notice); })),
      downloader_(ytdlp_->source()), uploader_(site_origin(), config_.job.upload_timeout, config_.proxies),
      job_(activity_, downloader_, uploader_),
      server_(
          activity_, board_,
          [this](const DownloadRequest& request, JobTicket& ticket, const std::filesystem::path& folder) {
              return job_.download_and_upload(request, ticket, folder);
          },
          ApiIdentity{SERVICE, VERSION, allowed_origins(), APP_TITLE, development_origins()}, to_console,
          config_.listener, config_.job) {
    raise_open_files_limit();
}

void Helper::start() {
    start_service_thread(
        window_, [this] { serve(); },
        [this] {
            auto lines = ytdlp_->startup_lines();
            lines.push_back(confinement_line(downloader_.confinement()));
            if (config_.proxies) {
                if (auto line = auto_config_line(config_.proxies())) lines.push_back(std::move(*line));
            }
            return lines;
        },
        on_service_failed_);
}

void Helper::cancel(std::uint64_t serial) { board_.cancel(serial, CancelReason::in_helper); }

void Helper::serve() {
    server_.bind("127.0.0.1", PORT);
    sweep_stale_job_folders();
    // In the background, once the listener answers: start-up and /health do
    // not wait for a release check.
    ytdlp_->start_checks();
    // Should the listener fail, the server stays as it is: its handler
    // thread may still be in a job, which ends as any job ends.
    server_.serve();
}

void Helper::sweep_stale_job_folders() {
    // The port is ours (and the one-instance lock): no other helper of this
    // user runs a job, so any job folder in the temporary location was left
    // by a helper that ended mid-job.
    std::error_code no_temp;  // then jobs say so; the sweep has nothing to do
    const auto temp = std::filesystem::temp_directory_path(no_temp);
    if (no_temp) return;
    // Found before serving, removed beside it: a big stale folder never
    // delays the first answer, and a new job's folder is never among those
    // found.
    auto stale = find_stale_job_folders(temp);
    if (stale.empty()) return;
    // Detached: it holds only the paths it removes and the window, which
    // outlives every thread, and Quit must not wait for a slow disk.
    std::thread([stale = std::move(stale), &window = window_] {
        const auto swept = swept_line(remove_job_folders(stale));
        if (!swept.empty()) window.append_log(swept);
    }).detach();
}

}  // namespace kaldri

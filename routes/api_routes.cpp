#include "api_routes.h"

#include "http_error.h"
#include "job_body.h"
#include "percent_decode.h"

namespace kaldri {
namespace {

constexpr const char* JOBS_PATH = "/api/jobs/";

// The page's answer for each way a job fails: the one place where a job's
// end becomes HTTP.
int status_for(JobFailureKind kind) {
    switch (kind) {
        case JobFailureKind::download_failed:
        case JobFailureKind::download_error:
        case JobFailureKind::no_audio:
        case JobFailureKind::internal: return 500;
        case JobFailureKind::upload_error:
        case JobFailureKind::server_rejected: return 502;
        case JobFailureKind::cancelled: return 409;
    }
    return 500;
}

// The reason's name as the page reads it: a closed set, documented with
// what a site should tell its user for each.
const char* reason_name(FailureReason reason) {
    switch (reason) {
        case FailureReason::bot_check: return "bot_check";
        case FailureReason::sign_in_required: return "sign_in_required";
        case FailureReason::unavailable: return "unavailable";
        case FailureReason::rate_limited: return "rate_limited";
        case FailureReason::downloader_outdated: return "downloader_outdated";
        case FailureReason::no_downloader: return "no_downloader";
        case FailureReason::not_a_video: return "not_a_video";
        case FailureReason::network: return "network";
        case FailureReason::download_failed: return "download_failed";
        case FailureReason::no_audio: return "no_audio";
        case FailureReason::upload_failed: return "upload_failed";
        case FailureReason::upload_rejected: return "upload_rejected";
        case FailureReason::cancelled: return "cancelled";
        case FailureReason::internal: return "internal";
    }
    return "internal";
}

}  // namespace

// A job's request from its arrival to its answer: its run is on the board all
// that time, and is stopped when its page leaves.
class ApiRoutes::JobWork : public LongWork {
public:
    JobWork(const ApiRoutes& routes, DownloadRequest request)
        : routes_(routes), run_(routes.board_.arrive(std::move(request))) {}

    // A request dropped unrun (the listener stopping) takes its job along.
    ~JobWork() override { run_->leave(); }

    Response run() override {
        try {
            const JobDone done = run_->run(routes_.job_);
            return json_response(http::status::ok, {{"ok", true}, {"jobId", done.job_id}});
        } catch (const JobFailure& failure) {
            throw HttpError(status_for(failure.kind()), failure.detail(), reason_name(failure.reason()));
        }
    }

    void abandon() override { run_->cancel(CancelReason::page_gone); }

private:
    const ApiRoutes& routes_;
    const std::shared_ptr<JobRun> run_;
};

ApiRoutes::ApiRoutes(const ActivityLog& activity, JobBoard& board, JobFunction job, const ApiIdentity& identity)
    : activity_(activity), board_(board), job_(std::move(job)),
      health_body_(json_text({{"ok", true}, {"service", identity.service}, {"version", identity.version}})),
      bridge_(identity.title, identity.version, identity.allowed_origins) {}

RouteTable ApiRoutes::table() const {
    RouteTable table = {
        {.method = http::verb::get,
         .path = "/health",
         .json_body = false,
         .turn = Turn::in_turn,
         .handle = [this](const Request&) { return health(); },
         .segment = false,
         .admit = {}},
        {.method = http::verb::post,
         .path = "/api/download-and-upload",
         .json_body = true,
         .turn = Turn::on_handler_thread,
         .handle = {},
         .segment = false,
         .admit = [this](const Request& request) { return admit_job(request); }},
        {.method = http::verb::get,
         .path = JOBS_PATH,
         .json_body = false,
         .turn = Turn::at_once,
         .handle = [this](const Request& request) { return job_progress(request); },
         .segment = true,
         .admit = {}},
    };
    for (Route& route : bridge_.routes()) table.push_back(std::move(route));
    return table;
}

Response ApiRoutes::health() const {
    activity_.log("Health check - OK");
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = health_body_;
    return response;
}

std::shared_ptr<LongWork> ApiRoutes::admit_job(const Request& request) const {
    return std::make_shared<JobWork>(*this, parse_download_request(request.body()));
}

Response ApiRoutes::job_progress(const Request& request) const {
    const auto job_id = percent_decoded(path_after(request, JOBS_PATH));
    const auto progress = job_id ? board_.find(*job_id) : std::nullopt;
    if (!progress) throw HttpError(404, "No such job");
    nlohmann::ordered_json total = nullptr;
    if (progress->total_bytes) total = *progress->total_bytes;
    nlohmann::ordered_json answer = {{"jobId", progress->job_id},
                                     {"state", job_state_name(progress->state)},
                                     {"doneBytes", progress->done_bytes},
                                     {"totalBytes", total}};
    // While it waits for a tool: which one, whose bytes those are.
    if (progress->state == JobState::preparing) answer["tool"] = progress->tool;
    return json_response(http::status::ok, answer);
}

}  // namespace kaldri

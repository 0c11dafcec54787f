#include "api_routes.h"

#include "http_error.h"
#include "job_body.h"
#include "percent_decode.h"

namespace kaldri {
namespace {

// Serves both as the route's path and as the prefix given to path_after(), so the two cannot drift
// apart. The final "/" is what a `segment` route requires.
constexpr const char* JOBS_PATH = "/api/jobs/";

// {"ok": true, "service", "version"}, and in a development build the local
// pages it admits, so that nobody mistakes it for a release.
std::string health_text(const ApiIdentity& identity) {
    nlohmann::ordered_json body{{"ok", true}, {"service", identity.service}, {"version", identity.version}};
    if (!identity.development_origins.empty()) body["devOrigins"] = identity.development_origins;
    return json_text(body);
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
            // The one place where a job's end becomes HTTP: the reason's row
            // decides the status and the name the page reads.
            const ReasonFacts& facts = facts_of(failure.reason());
            throw HttpError(facts.status, failure.detail(), std::string(facts.name));
        }
    }

    // Called on the network thread, perhaps while run() is busy on the handler thread, so cancel()
    // has to work alongside a running job.
    void abandon() override { run_->cancel(CancelReason::page_gone); }

private:
    const ApiRoutes& routes_;
    const std::shared_ptr<JobRun> run_;
};

ApiRoutes::ApiRoutes(const ActivityLog& activity, JobBoard& board, JobFunction job, const ApiIdentity& identity,
                     std::size_t max_waiting_jobs)
    : activity_(activity), board_(board), job_(std::move(job)), max_waiting_jobs_(max_waiting_jobs),
      health_body_(health_text(identity)), bridge_(identity.title, identity.version, identity.allowed_origins) {}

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
    DownloadRequest job = parse_download_request(request.body());
    // Jobs arrive on the network thread alone, so none can slip in between.
    if (board_.waiting().size() >= max_waiting_jobs_) {
        const ReasonFacts& facts = facts_of(FailureReason::too_many_jobs);
        throw HttpError(facts.status,
                        "Too many jobs waiting: at most " + std::to_string(max_waiting_jobs_) + " wait at once",
                        std::string(facts.name));
    }
    return std::make_shared<JobWork>(*this, std::move(job));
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

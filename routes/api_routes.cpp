#include "api_routes.h"

#include "download_job.h"
#include "http_error.h"
#include "percent_decode.h"

namespace kaldri {
namespace {

constexpr const char* JOBS_PATH = "/api/jobs/";

}  // namespace

// A job from its arrival to its answer: on the board all that time, and
// stopped when its page leaves.
class ApiRoutes::JobWork : public LongWork {
public:
    JobWork(const ApiRoutes& routes, DownloadRequest request)
        : routes_(routes), request_(std::move(request)), ticket_(routes.board_.add(request_.jobId)) {}

    ~JobWork() override { routes_.board_.remove(*ticket_); }

    Response run() override {
        // Off the board before the page can hear the answer and ask again.
        struct Over {
            JobWork& work;
            ~Over() {
                work.ticket_->finish();
                work.routes_.board_.remove(*work.ticket_);
            }
        } over{*this};
        // A job dropped while it waited never begins: its ticket refuses.
        return json_response(http::status::ok, routes_.job_(request_, *ticket_));
    }

    void abandon() override {
        // A running job says so itself as it stops; one that waited never
        // will, and waits no more.
        if (ticket_->cancel(CancelReason::page_gone) == JobState::queued) {
            routes_.board_.remove(*ticket_);
            routes_.activity_._log(cancelled_line(request_.jobId, CancelReason::page_gone, false));
        }
    }

private:
    const ApiRoutes& routes_;
    const DownloadRequest request_;
    const std::shared_ptr<JobTicket> ticket_;
};

ApiRoutes::ApiRoutes(const ActivityLog& activity, JobBoard& board, JobHandler job, const ApiIdentity& identity)
    : activity_(activity),
      board_(board),
      job_(std::move(job)),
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
         .turn = Turn::long_in_turn,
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
    activity_._log("Health check - OK");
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
    return json_response(http::status::ok, {{"jobId", progress->job_id},
                                            {"state", job_state_name(progress->state)},
                                            {"doneBytes", progress->done_bytes},
                                            {"totalBytes", total}});
}

}  // namespace kaldri

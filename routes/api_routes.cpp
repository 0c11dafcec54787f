#include "api_routes.h"

namespace kaldri {

ApiRoutes::ApiRoutes(const ActivityLog& activity, JobHandler job, const ApiIdentity& identity)
    : activity_(activity),
      job_(std::move(job)),
      health_body_(json_text({{"ok", true}, {"service", identity.service}, {"version", identity.version}})) {}

RouteTable ApiRoutes::table() const {
    return {
        {.method = http::verb::get,
         .path = "/health",
         .json_body = false,
         .turn = Turn::in_turn,
         .handle = [this](const Request&) { return health(); }},
        {.method = http::verb::post,
         .path = "/api/download-and-upload",
         .json_body = true,
         .turn = Turn::long_in_turn,
         .handle = [this](const Request& request) { return job(request); }},
    };
}

Response ApiRoutes::health() const {
    activity_._log("Health check - OK");
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = health_body_;
    return response;
}

Response ApiRoutes::job(const Request& request) const {
    const DownloadRequest job_request = parse_download_request(request.body());
    return json_response(http::status::ok, job_(job_request));
}

}  // namespace kaldri

/*
 * Answers a request whose route has already been chosen: the route's handler runs, an exception
 * becomes an error response, and the result is dressed for its origin. A job runs to its end
 * within the call, so the calling thread is held until it finishes.
 */
#include "api_routes.h"

#include "http_error.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

// Limits only the exception's own text; the "Internal error: " prefix comes on top.
constexpr std::size_t MAX_EXCEPTION_DETAIL_CHARS = 200;

using http::field;

}  // namespace

ApiRoutes::ApiRoutes(const ActivityLog& activity, JobHandler job, const ApiIdentity& identity,
                     ListenerDiagnostics diagnostics)
    : activity_(activity),
      job_(std::move(job)),
      diagnostics_(std::move(diagnostics)),
      health_body_(json_text({{"ok", true}, {"service", identity.service}, {"version", identity.version}})) {}

// An HttpError keeps its own status and detail and is not reported to diagnostics; other
// exceptions are reported and become a 500. Dressing comes after the try block, so that error
// answers get it too.
Response ApiRoutes::answer(Route route, const Request& request, const std::string& cors_origin) const {
    Response response;
    try {
        response = handle(route, request);
    } catch (const HttpError& e) {
        response = detail_response(static_cast<http::status>(e.status()), e.detail());
    } catch (const std::exception& e) {
        diagnostics_("internal error answered 500: " + printable(e.what()));
        response = detail_response(http::status::internal_server_error,
                                   "Internal error: " + cut_chars(e.what(), MAX_EXCEPTION_DETAIL_CHARS));
    } catch (...) {
        diagnostics_("internal error answered 500: unknown exception");
        response = detail_response(http::status::internal_server_error, "Internal error");
    }
    FrontDoor::dress(response, cors_origin);
    return response;
}

Response ApiRoutes::handle(Route route, const Request& request) const {
    switch (route) {
        case Route::preflight:
            return preflight(request);
        case Route::health: {
            activity_._log("Health check - OK");
            Response response{http::status::ok, 11};
            response.set(field::content_type, "application/json");
            response.body() = health_body_;
            return response;
        }
        case Route::job: {
            // Parsed before the job is called, so a malformed body throws and no job starts.
            const DownloadRequest job_request = parse_download_request(request.body());
            return json_response(http::status::ok, job_(job_request));
        }
    }
    // Reached only when a route has no case above; answer() catches it and replies with a 500.
    throw std::logic_error("no handler for this route");
}

// With credentials allowed, "*" grants nothing: echo what was asked.
Response ApiRoutes::preflight(const Request& request) const {
    Response response{http::status::no_content, 11};
    response.set(field::access_control_allow_methods, request[field::access_control_request_method]);
    if (request.count(field::access_control_request_headers) > 0) {
        response.set(field::access_control_allow_headers, request[field::access_control_request_headers]);
    }
    // The header's name matches in any letter case, but its value must be exactly "true".
    if (request["Access-Control-Request-Private-Network"] == "true") {
        response.set("Access-Control-Allow-Private-Network", "true");
    }
    // In seconds: the browser may reuse this preflight answer for up to ten minutes before it asks
    // again.
    response.set(field::access_control_max_age, "600");
    return response;
}

}  // namespace kaldri

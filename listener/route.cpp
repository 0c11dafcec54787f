#include "route.h"

#include "front_door.h"
#include "http_error.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr std::size_t MAX_EXCEPTION_DETAIL_CHARS = 200;

}  // namespace

Response answer_request(const Route* route, const Request& request, const std::string& cors_origin,
                        const ListenerDiagnostics& diagnostics) {
    Response response;
    try {
        response = route ? route->handle(request) : FrontDoor::preflight(request);
    } catch (const HttpError& e) {
        response = detail_response(static_cast<http::status>(e.status()), e.detail());
    } catch (const std::exception& e) {
        diagnostics("internal error answered 500: " + printable(e.what()));
        response = detail_response(http::status::internal_server_error,
                                   "Internal error: " + cut_chars(e.what(), MAX_EXCEPTION_DETAIL_CHARS));
    } catch (...) {
        diagnostics("internal error answered 500: unknown exception");
        response = detail_response(http::status::internal_server_error, "Internal error");
    }
    FrontDoor::dress(response, cors_origin);
    return response;
}

}  // namespace kaldri

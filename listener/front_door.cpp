/*
 * Judges a request by its head and either lets it in, with a route or as a preflight, or builds
 * the refusal. The tests in check() run in a fixed order and the first that fails decides:
 * framing, Host, Origin, declared length, then the preflight exit or the match of path, method,
 * encoding and content type. The verdict carries the accepted Origin onward for
 * add_vary_and_cors(), while preflight() builds the answer for a request let in without a route.
 */
#include "front_door.h"

#include "ascii_case.h"
#include "join.h"
#include "listener_diagnostics.h"
#include "request_guard.h"

namespace kaldri {
namespace {

using http::field;
using http::status;

// An absent field and an empty one both give an empty view, and a repeated field shows one value,
// so callers that care also count. The view points into `head` and must not outlive it.
std::string_view value_of(const RequestHead& head, field name) {
    const auto found = head.find(name);
    return found == head.end() ? std::string_view{} : std::string_view(found->value().data(), found->value().size());
}

// Only one framing is read: a length, or "chunked" alone. Any other transfer
// coding would leave the body's end to guesswork, and a body taken for the
// next request is how requests are smuggled past the door.
bool framing_is_plain(const RequestHead& head, bool chunked) {
    const auto codings = head.count(field::transfer_encoding);
    if (codings == 0) return true;
    // "Chunked" passes in any case, but "gzip, chunked" does not, nor does any transfer coding on
    // HTTP/1.0 (version 10).
    return codings == 1 && chunked && head.version() == 11 &&
           ascii_lower(value_of(head, field::transfer_encoding)) == "chunked";
}

}  // namespace

FrontDoor::FrontDoor(const RouteTable& routes, std::vector<std::string> allowed_origins, int port,
                     std::uint64_t max_body_bytes)
    : routes_(routes), allowed_origins_(std::move(allowed_origins)), port_(port), max_body_bytes_(max_body_bytes) {}

Verdict FrontDoor::check(const RequestHead& head, bool chunked, std::optional<std::uint64_t> content_length) const {
    Verdict verdict;
    // Returns a copy of the verdict as filled so far, with let_in still false. The client gets
    // only `detail`; `why` adds the offending value for diagnostics.
    const auto refuse = [&verdict](status code, const std::string& detail, const std::string& why = {}) {
        verdict.refusal = detail_response(code, detail);
        verdict.why = why.empty() ? detail : detail + ": " + why;
        return verdict;
    };

    if (!framing_is_plain(head, chunked)) {
        return refuse(status::bad_request, "Malformed request framing",
                      "Transfer-Encoding " + printable(value_of(head, field::transfer_encoding)));
    }

    const auto host = value_of(head, field::host);
    if (head.count(field::host) != 1 || !is_loopback_host(host, port_)) {
        return refuse(status::forbidden, "Host not allowed", "Host " + printable(host));
    }

    // Present with any value, even an empty one, the Origin must be ours.
    const auto origins = head.count(field::origin);
    const auto origin = value_of(head, field::origin);
    if (origins > 1 || (origins == 1 && !is_allowed_origin(allowed_origins_, origin))) {
        return refuse(status::forbidden, "Origin not allowed", "Origin " + printable(origin));
    }
    // Set before the later checks, so that their refusals, such as a 404, carry the Origin too.
    if (origins == 1) verdict.cors_origin = std::string(origin);

    // Every request, a preflight too, before any route lets it in.
    if (content_length && *content_length > max_body_bytes_) {
        return refuse(status::payload_too_large, "Request body too large");
    }

    // An OPTIONS request lacking either header is no preflight and must match a route like any
    // other method.
    if (head.method() == http::verb::options && origins == 1 && head.count(field::access_control_request_method) > 0) {
        verdict.let_in = true;
        return verdict;
    }

    const auto path = path_of({head.target().data(), head.target().size()});
    const Route* route = nullptr;
    std::vector<std::string_view> allowed_methods;
    // Goes on after a match, since a 405 must list the path's methods: DELETE on a path with GET
    // and POST routes gets "Allow: GET, POST".
    for (const Route& candidate : routes_) {
        if (!candidate.matches(path)) continue;
        if (candidate.method == head.method()) route = &candidate;
        const auto method = http::to_string(candidate.method);
        allowed_methods.emplace_back(method.data(), method.size());
    }
    if (allowed_methods.empty()) return refuse(status::not_found, "Not Found");
    if (!route) {
        Verdict refused = refuse(status::method_not_allowed, "Method Not Allowed");
        refused.refusal.set(field::allow, join(allowed_methods, ", "));
        return refused;
    }

    const auto encodings = head.count(field::content_encoding);
    if (encodings > 1 || (encodings == 1 && ascii_lower(value_of(head, field::content_encoding)) != "identity")) {
        return refuse(status::unsupported_media_type, "Content-Encoding is not supported");
    }
    // Where a route wants JSON, a missing Content-Type is refused as well as a wrong or repeated
    // one.
    if (route->json_body &&
        (head.count(field::content_type) != 1 || !is_json_content_type(value_of(head, field::content_type)))) {
        return refuse(status::unsupported_media_type, "Content-Type must be application/json");
    }

    verdict.let_in = true;
    verdict.route = route;
    return verdict;
}

void FrontDoor::add_vary_and_cors(Response& response, const std::string& cors_origin) {
    // set() replaces a Vary the response already had.
    response.set(field::vary, "Origin");
    if (cors_origin.empty()) return;
    response.set(field::access_control_allow_origin, cors_origin);
    response.set(field::access_control_allow_credentials, "true");
}

// With credentials allowed, "*" grants nothing: echo what was asked.
Response FrontDoor::preflight(const Request& request) {
    Response response{status::no_content, 11};
    // check() lets a preflight in only when this request header is present, so there is a method
    // to echo.
    response.set(field::access_control_allow_methods, request[field::access_control_request_method]);
    if (request.count(field::access_control_request_headers) > 0) {
        response.set(field::access_control_allow_headers, request[field::access_control_request_headers]);
    }
    if (request["Access-Control-Request-Private-Network"] == "true") {
        response.set("Access-Control-Allow-Private-Network", "true");
    }
    // In seconds: a browser may reuse this answer for up to ten minutes.
    response.set(field::access_control_max_age, "600");
    return response;
}

}  // namespace kaldri

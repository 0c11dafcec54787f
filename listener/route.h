#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http_types.h"
#include "listener_diagnostics.h"

namespace kaldri {

// When a route's handler runs, against the requests of every connection.
enum class Turn {
    // Quick, and after everything handed over before it: on the network thread
    // when nothing waits on the handler thread, else queued there.
    in_turn,
    // Long (a job): always queued on the handler thread.
    long_in_turn,
};

// One entry of the table from method and path to handler. The listener knows
// routes only by this: what its door checks, when the handler runs, and the
// handler. A handler throws HttpError for a failure the page should see.
struct Route {
    http::verb method = http::verb::get;
    std::string path;         // the whole path, without the query
    bool json_body = false;   // the door asks for Content-Type: application/json
    Turn turn = Turn::in_turn;
    std::function<Response(const Request&)> handle;
};

using RouteTable = std::vector<Route>;

// The answer to a request that the door let in (`route` null: a preflight),
// dressed for its origin. Every failure, whichever layer raised it, becomes
// {"detail": ...} here, and only here.
Response answer_request(const Route* route, const Request& request, const std::string& cors_origin,
                        const ListenerDiagnostics& diagnostics);

}  // namespace kaldri

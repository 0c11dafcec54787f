#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_types.h"
#include "listener_diagnostics.h"

namespace kaldri {

// When a route's handler runs, against the requests of every connection.
enum class Turn {
    // Quick, and never waits: on the network thread as soon as it is read,
    // even while a long handler runs.
    at_once,
    // Quick, and after everything handed over before it: on the network thread
    // when nothing waits on the handler thread, else queued there.
    in_turn,
    // Long (a job): always queued on the handler thread.
    on_handler_thread,
};

// A long request that has arrived: it waits for its turn on the handler
// thread, then runs, while its connection may go away at any moment.
class LongWork {
public:
    virtual ~LongWork() = default;
    // On the handler thread, in turn.
    virtual Response run() = 0;
    // On the network thread, at most once: the peer closed or reset the
    // connection, so no answer can reach it. It may come before run(), while
    // run() is running, or after.
    virtual void abandon() = 0;
};

// One entry of the table from method and path to handler. The listener knows
// routes only by this: what its door checks, when the handler runs, and the
// handler. A handler throws HttpError for a failure the page should see.
struct Route {
    http::verb method = http::verb::get;
    std::string path;        // the whole path, without the query
    bool json_body = false;  // the door asks for Content-Type: application/json
    Turn turn = Turn::in_turn;
    std::function<Response(const Request&)> handle;
    // With `segment`, `path` ends in "/" and one more segment follows it
    // (perhaps empty, never holding "/"), which the handler reads with
    // path_after().
    bool segment = false;
    // A long route may be told when its request arrives, on the network
    // thread, and then when its peer leaves: it gives the work that runs in
    // turn instead of `handle`. What it throws (a body that does not fit,
    // too many waiting) is answered at once: a refusal waits for nothing.
    std::function<std::shared_ptr<LongWork>(const Request&)> admit;

    bool matches(std::string_view request_path) const;
};

using RouteTable = std::vector<Route>;

// The request's path, without the query.
std::string_view path_of(std::string_view target);

// What follows `prefix` in the request's path, as it was sent (still
// percent-encoded): a `segment` route's segment.
std::string_view path_after(const Request& request, std::string_view prefix);

// The answer to a request that the door let in (`route` null: a preflight),
// dressed for its origin. Every failure, whichever layer raised it, becomes
// {"detail": ...} here, and only here.
Response answer_request(const Route* route, const Request& request, const std::string& cors_origin,
                        const ListenerDiagnostics& diagnostics);

// The same for a long request's work.
Response answer_work(LongWork& work, const std::string& cors_origin, const ListenerDiagnostics& diagnostics);

// The work of a long request that has just arrived on `route`, or, when
// admitting it failed, the answer that goes at once instead.
struct Admitted {
    std::shared_ptr<LongWork> work;
    std::optional<Response> refusal;
};
Admitted admit_request(const Route& route, Request request, const std::string& cors_origin,
                       const ListenerDiagnostics& diagnostics);

// A quick request (`route` null: a preflight) that must wait its turn behind
// a long one, as work of its own: it waits as the long one does, and if its
// peer leaves first, its handler never runs.
std::shared_ptr<LongWork> queue_request(const Route* route, Request request);

}  // namespace kaldri

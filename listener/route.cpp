/*
 * Runs route handlers and turns what they return or throw into one finished response. A request is
 * answered directly by answer_request, or first becomes a LongWork through admit_request or
 * queue_request and is answered later by answer_work. Each of these paths runs its callable inside
 * answer_with, so handlers and work may throw. The work classes here own their Request but only
 * refer to the Route, so the route must stay in place until the work is gone.
 */
#include "route.h"

#include <atomic>

#include "failure_reason.h"
#include "front_door.h"
#include "http_error.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

// Limits only the exception text put in the answer; the diagnostics line is built from the full
// text.
constexpr std::size_t MAX_EXCEPTION_DETAIL_CHARS = 200;

// A fault of the helper's own has a reason like any failure a page reads.
std::string internal_reason() { return std::string(facts_of(FailureReason::internal).name); }

template <class Produce>
Response answer_with(Produce&& produce, const std::string& cors_origin, const ListenerDiagnostics& diagnostics) {
    Response response;
    try {
        response = produce();
    } catch (const HttpError& e) {
        response = detail_response(static_cast<http::status>(e.status()), e.detail(), e.reason());
    } catch (const std::exception& e) {
        diagnostics("internal error answered 500: " + printable(e.what()));
        response =
            detail_response(http::status::internal_server_error,
                            "Internal error: " + cut_chars(e.what(), MAX_EXCEPTION_DETAIL_CHARS), internal_reason());
    } catch (...) {
        diagnostics("internal error answered 500: unknown exception");
        response = detail_response(http::status::internal_server_error, "Internal error", internal_reason());
    }
    // After the try, so a failure is dressed like a success and the page's origin can read it too.
    FrontDoor::add_vary_and_cors(response, cors_origin);
    return response;
}

// A long route's handler in turn, for a route that does not care when its
// peer leaves.
class PlainWork : public LongWork {
public:
    PlainWork(const Route& route, Request request) : route_(route), request_(std::move(request)) {}
    Response run() override { return route_.handle(request_); }
    void abandon() override {}

private:
    const Route& route_;
    Request request_;
};

// A quick handler in turn, skipped when nobody is left to read its answer.
class QueuedWork : public LongWork {
public:
    QueuedWork(const Route* route, Request request) : route_(route), request_(std::move(request)) {}
    Response run() override {
        // Looked at once, before the handler starts: a later abandon() does not interrupt it. The
        // empty response only satisfies the caller.
        if (abandoned_.load()) return {};
        return route_ ? route_->handle(request_) : FrontDoor::preflight(request_);
    }
    void abandon() override { abandoned_.store(true); }

private:
    const Route* route_;
    Request request_;
    std::atomic<bool> abandoned_{false};  // the network thread sets it, the handler thread reads it
};

}  // namespace

bool Route::matches(std::string_view request_path) const {
    if (!segment) return request_path == path;
    // With path "/jobs/", "/jobs/7" and "/jobs/" match; "/jobs/7/log" does not, as the search from
    // index 6 finds a slash at 7.
    return request_path.starts_with(path) && request_path.find('/', path.size()) == std::string_view::npos;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// Skips the prefix by length without comparing it, so the route must have matched already. The
// view points into the request and must not outlive it.
std::string_view path_after(const Request& request, std::string_view prefix) {
    const std::string_view path = path_of({request.target().data(), request.target().size()});
    return path.substr(std::min(prefix.size(), path.size()));
}

Response answer_request(const Route* route, const Request& request, const std::string& cors_origin,
                        const ListenerDiagnostics& diagnostics) {
    return answer_with([&] { return route ? route->handle(request) : FrontDoor::preflight(request); }, cors_origin,
                       diagnostics);
}

Response answer_work(LongWork& work, const std::string& cors_origin, const ListenerDiagnostics& diagnostics) {
    return answer_with([&] { return work.run(); }, cors_origin, diagnostics);
}

std::shared_ptr<LongWork> queue_request(const Route* route, Request request) {
    return std::make_shared<QueuedWork>(route, std::move(request));
}

Admitted admit_request(const Route& route, Request request, const std::string& cors_origin,
                       const ListenerDiagnostics& diagnostics) {
    if (!route.admit) return {std::make_shared<PlainWork>(route, std::move(request)), {}};
    Admitted admitted;
    Response refusal = answer_with(
        [&] {
            // The request dies when admit_request returns, so the work must copy whatever it needs
            // from it.
            admitted.work = route.admit(request);
            return Response{};
        },
        cors_origin, diagnostics);
    // Exactly one of work and refusal is set; the placeholder response is dropped when there is
    // work.
    if (!admitted.work) admitted.refusal = std::move(refusal);
    return admitted;
}

}  // namespace kaldri

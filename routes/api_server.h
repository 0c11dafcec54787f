#pragma once

#include <string>

#include "activity_log.h"
#include "api_routes.h"
#include "http_listener.h"
#include "job_board.h"
#include "job_limits.h"
#include "listener_diagnostics.h"
#include "listener_limits.h"

namespace kaldri {

// The helper's HTTP face: its routes on a loopback listener.
class ApiServer {
public:
    ApiServer(
        const ActivityLog& activity, JobBoard& board, JobFunction job, ApiIdentity identity,
        ListenerDiagnostics diagnostics = [](const std::string&) {}, ListenerLimits limits = {},
        JobLimits job_limits = {})
        : routes_(activity, board, std::move(job), identity, job_limits.max_waiting_jobs),
          listener_(routes_.table(), std::move(identity.allowed_origins), std::move(diagnostics), limits) {}

    // Binds and listens on host:port; port 0 takes any free port. Returns the
    // bound port. Throws std::system_error with the operating system's reason.
    int bind(const std::string& host, int port) { return listener_.bind(host, port); }

    // Serves on the calling thread until stop(). Throws std::system_error when
    // the listener fails.
    void serve() { listener_.serve(); }

    // May be called from any thread, at any time, also before serve().
    void stop() { listener_.stop(); }

private:
    ApiRoutes routes_;
    // Declared after the routes, so it goes first: its handler thread may be
    // running one of them.
    HttpListener listener_;
};

}  // namespace kaldri

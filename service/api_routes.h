#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "download_request.h"
#include "front_door.h"
#include "http_types.h"
#include "listener_diagnostics.h"

namespace kaldri {

// Who the server says it is, and whose pages may talk to it.
struct ApiIdentity {
    std::string service;
    std::string version;
    std::vector<std::string> allowed_origins;
};

// Runs one job; throws HttpError for a failure the page should see.
using JobHandler = std::function<nlohmann::ordered_json(const DownloadRequest&)>;

// The handlers behind the door: the health check, the job and the CORS
// preflight. They run one at a time, on the thread the listener gives them.
class ApiRoutes {
public:
    ApiRoutes(const ActivityLog& activity, JobHandler job, const ApiIdentity& identity,
              ListenerDiagnostics diagnostics);

    // The answer to a request that the door let in, dressed for its origin.
    // Every failure, whichever layer raised it, becomes {"detail": ...} here.
    Response answer(Route route, const Request& request, const std::string& cors_origin) const;

private:
    Response handle(Route route, const Request& request) const;
    Response preflight(const Request& request) const;

    const ActivityLog& activity_;
    JobHandler job_;
    ListenerDiagnostics diagnostics_;
    const std::string health_body_;  // the same for every check
};

}  // namespace kaldri

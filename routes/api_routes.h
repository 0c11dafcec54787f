#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "download_request.h"
#include "route.h"

namespace kaldri {

// Who the server says it is, and whose pages may talk to it.
struct ApiIdentity {
    std::string service;
    std::string version;
    std::vector<std::string> allowed_origins;
};

// Runs one job; throws HttpError for a failure the page should see.
using JobHandler = std::function<nlohmann::ordered_json(const DownloadRequest&)>;

// The helper's routes: the one table from method and path to handler, and
// the handlers behind it, which decode a request and shape its answer.
class ApiRoutes {
public:
    ApiRoutes(const ActivityLog& activity, JobHandler job, const ApiIdentity& identity);

    // Its handlers refer to this object, which must outlive whoever runs them.
    RouteTable table() const;

private:
    Response health() const;
    Response job(const Request& request) const;

    const ActivityLog& activity_;
    JobHandler job_;
    const std::string health_body_;  // the same for every check
};

}  // namespace kaldri

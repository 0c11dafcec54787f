#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "bridge_page.h"
#include "download_request.h"
#include "job_board.h"
#include "job_limits.h"
#include "job_run.h"
#include "route.h"

namespace kaldri {

// Who the server says it is, and whose pages may talk to it.
struct ApiIdentity {
    std::string service;
    std::string version;
    std::vector<std::string> allowed_origins;
    std::string title;  // the name the bridge window shows
    // A development build's local pages, which /health names; none in a release.
    std::vector<std::string> development_origins = {};
};

// The helper's routes: the one table from method and path to handler, and
// the handlers behind it, which decode a request and shape its answer. Every
// job is on `board` from its arrival to its answer.
class ApiRoutes {
public:
    // Past `max_waiting_jobs` waiting behind the running one, a job is
    // refused as it arrives.
    ApiRoutes(const ActivityLog& activity, JobBoard& board, JobFunction job, const ApiIdentity& identity,
              std::size_t max_waiting_jobs = JobLimits{}.max_waiting_jobs);

    // Its handlers refer to this object, which must outlive whoever runs them.
    RouteTable table() const;

private:
    class JobWork;

    Response health() const;
    std::shared_ptr<LongWork> admit_job(const Request& request) const;
    Response job_progress(const Request& request) const;

    const ActivityLog& activity_;
    JobBoard& board_;
    JobFunction job_;
    const std::size_t max_waiting_jobs_;
    const std::string health_body_;  // the same for every check
    const BridgePage bridge_;
};

}  // namespace kaldri

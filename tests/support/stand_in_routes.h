#pragma once
// The helper's own route table (ApiRoutes) with a stand-in job, for the
// tests and fuzz targets that drive the listener as the helper's pages do:
// the real door rules, turns and handlers, and a job that is done at once
// and counted, so that none copies the table.
#include <atomic>
#include <ctime>

#include "api_routes.h"
#include "constants.h"
#include "job_limits.h"

namespace kaldri {

class StandInRoutes {
public:
    explicit StandInRoutes(std::size_t max_waiting_jobs = JobLimits{}.max_waiting_jobs)
        : routes_(
              activity_, board_,
              [this](const DownloadRequest& request, JobTicket&, const std::filesystem::path&) {
                  ++jobs_run_;
                  return JobDone{request.jobId};
              },
              ApiIdentity{SERVICE, VERSION, allowed_origins(), APP_TITLE}, max_waiting_jobs) {}
    StandInRoutes(const StandInRoutes&) = delete;
    StandInRoutes& operator=(const StandInRoutes&) = delete;

    RouteTable table() const { return routes_.table(); }
    int jobs_run() const { return jobs_run_.load(); }

private:
    ActivityLog activity_{[] { return std::tm{}; }};
    JobBoard board_{activity_};
    std::atomic<int> jobs_run_{0};
    const ApiRoutes routes_;
};

}  // namespace kaldri

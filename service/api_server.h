#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "download_request.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kaldri {

// The helper's HTTP face: GET /health and POST /api/download-and-upload on a
// loopback address, behind the origin, host and body checks.
//
// Connections are read and written on a small pool of threads, so an idle
// socket never holds up another client, but the handlers run one at a time
// under one lock: a health check or a preflight that arrives during a job is
// answered after the job.
// Who the server says it is, and whose pages may talk to it.
struct ApiIdentity {
    std::string service;
    std::string version;
    std::vector<std::string> allowed_origins;
};

class ApiServer {
public:
    // Runs one job; throws HttpError for a failure the page should see.
    using JobHandler = std::function<nlohmann::ordered_json(const DownloadRequest&)>;

    static constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;

    ApiServer(const ActivityLog& activity, JobHandler job, ApiIdentity identity);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Binds host:port; port 0 takes any free port. Returns the bound port.
    // Throws std::system_error with the operating system's reason.
    int bind(const std::string& host, int port);

    // Serves on the calling thread until stop(). Throws std::system_error when
    // the listener fails.
    void serve();

    // May be called from any thread, once is_serving() is true: before
    // that, the listener has nothing to stop yet.
    void stop();
    bool is_serving() const;

private:
    httplib::Server& configure();
    bool refuse_at_door(const httplib::Request& req, httplib::Response& res);
    void answer_preflight(const httplib::Request& req, httplib::Response& res);
    void health(httplib::Response& res);
    void download_and_upload(const httplib::Request& req, httplib::Response& res);

    const ActivityLog& activity_;
    JobHandler job_;
    ApiIdentity identity_;
    const std::string health_body_;  // the same for every check
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    // Held by every handler and preflight, across the pool's threads.
    std::mutex handler_lock_;
};

}  // namespace kaldri

#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "activity_log.h"
#include "api_routes.h"
#include "connection_registry.h"
#include "front_door.h"
#include "handler_thread.h"
#include "listener_diagnostics.h"
#include "listener_limits.h"

namespace kaldri {

struct ListenerContext;

// The helper's HTTP face: GET /health and POST /api/download-and-upload on a
// loopback address, behind the door's checks.
//
// One network thread, the one that calls serve(), accepts, reads, writes and
// keeps the time limits of every connection at once. The handlers run one at
// a time on a handler thread of their own, so a health check or a preflight
// that arrives during a job is read at once and answered after the job.
class ApiServer {
public:
    ApiServer(const ActivityLog& activity, JobHandler job, ApiIdentity identity,
              ListenerDiagnostics diagnostics = [](const std::string&) {}, ListenerLimits limits = {});
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Binds and listens on host:port; port 0 takes any free port. Returns the
    // bound port. Throws std::system_error with the operating system's reason.
    int bind(const std::string& host, int port);

    // Serves on the calling thread until stop(). Throws std::system_error when
    // the listener fails.
    void serve();

    // May be called from any thread, at any time, also before serve().
    void stop();

private:
    void accept();
    void on_accept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);

    ApiIdentity identity_;
    ListenerDiagnostics diagnostics_;
    ListenerLimits limits_;
    ApiRoutes routes_;
    ConnectionRegistry connections_;
    // Made by bind, which knows the port.
    std::unique_ptr<FrontDoor> door_;
    std::unique_ptr<ListenerContext> context_;
    boost::asio::io_context io_{1};
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    boost::asio::steady_timer accept_retry_{io_};
    boost::system::error_code failure_;  // what ended the listener, if anything did
    // Declared last, so it goes first: it finishes the handler that runs
    // before anything that handler uses goes away.
    HandlerThread handlers_;
};

}  // namespace kaldri

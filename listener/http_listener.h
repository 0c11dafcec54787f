#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "connection_registry.h"
#include "front_door.h"
#include "handler_thread.h"
#include "listener_diagnostics.h"
#include "listener_limits.h"
#include "route.h"

namespace kaldri {

struct ListenerContext;

// HTTP on a loopback address: the routes of a table, behind the door's checks.
//
// One network thread, the one that calls serve(), accepts, reads, writes and
// keeps the time limits of every connection at once. The handlers run one at
// a time on a handler thread of their own, so a health check or a preflight
// that arrives during a job is read at once and answered after the job.
class HttpListener {
public:
    HttpListener(
        RouteTable routes, std::vector<std::string> allowed_origins,
        ListenerDiagnostics diagnostics = [](const std::string&) {}, ListenerLimits limits = {});
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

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

    RouteTable routes_;
    std::vector<std::string> allowed_origins_;
    ListenerDiagnostics diagnostics_;
    // For what a connection can cause, so that a flood of them floods nothing.
    ListenerDiagnostics per_connection_diagnostics_;
    ListenerLimits limits_;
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
    std::size_t waiting_in_turn_ = 0;  // the network thread's
};

}  // namespace kaldri

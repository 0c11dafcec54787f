#include "http_listener.h"

#include <fcntl.h>

#include <system_error>

#include "http_session.h"

namespace kaldri {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Out of descriptors or memory for a moment: the listener waits and goes on.
bool is_passing(const boost::system::error_code& error) {
    namespace errc = boost::system::errc;
    return error == errc::too_many_files_open || error == errc::too_many_files_open_in_system ||
           error == errc::no_buffer_space || error == errc::not_enough_memory || error == errc::connection_aborted ||
           error == asio::error::try_again;
}

std::system_error os_error(const boost::system::error_code& error, const std::string& what) {
    return std::system_error(error.value(), std::generic_category(), what);
}

}  // namespace

HttpListener::HttpListener(RouteTable routes, std::vector<std::string> allowed_origins, ListenerDiagnostics diagnostics,
                           ListenerLimits limits)
    : routes_(std::move(routes)), allowed_origins_(std::move(allowed_origins)), diagnostics_(std::move(diagnostics)),
      per_connection_diagnostics_(
          [limiter = std::make_shared<DiagnosticsLimiter>(diagnostics_, limits.diagnostic_lines_per_second)](
              const std::string& line) { (*limiter)(line); }),
      limits_(limits), connections_(limits.max_connections) {}

// Members go in reverse order: the handler thread, then the loop with the
// sessions it still holds, then what the sessions use.
HttpListener::~HttpListener() = default;

int HttpListener::bind(const std::string& host, int port) {
    const std::string where = "Cannot listen on " + host + ":" + std::to_string(port);
    boost::system::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (error) throw os_error(error, where);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // SO_REUSEADDR only: it lets a restart bind past connections in TIME_WAIT,
    // and unlike SO_REUSEPORT never lets a second listener share the port.
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        throw os_error(error, where);
    }
    // Children must not inherit the listener.
    ::fcntl(acceptor_.native_handle(), F_SETFD, FD_CLOEXEC);
    const int bound = acceptor_.local_endpoint().port();
    door_ = std::make_unique<FrontDoor>(routes_, allowed_origins_, bound, limits_.max_body_bytes);
    context_ = std::make_unique<ListenerContext>(
        ListenerContext{*door_, handlers_, connections_, limits_, per_connection_diagnostics_, waiting_in_turn_});
    return bound;
}

void HttpListener::serve() {
    if (!context_) throw std::logic_error("HttpListener::serve called before bind");
    accept();
    // A session catches what its own steps throw; this is the net under that,
    // so that nothing one connection does can end the listener.
    for (;;) {
        try {
            io_.run();
            break;
        } catch (const std::exception& e) {
            diagnostics_("unexpected error on the network thread, serving on: " + printable(e.what()));
        } catch (...) {
            diagnostics_("unexpected error on the network thread, serving on");
        }
    }
    if (failure_) {
        diagnostics_("listener stopped: " + failure_.message());
        throw os_error(failure_, "Listener stopped");
    }
    diagnostics_("listener stopped");
}

void HttpListener::stop() { io_.stop(); }

void HttpListener::accept() {
    acceptor_.async_accept(
        io_, [this](boost::system::error_code error, tcp::socket socket) { on_accept(error, std::move(socket)); });
}

void HttpListener::on_accept(boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error && is_passing(error)) {
        per_connection_diagnostics_("accept failed, retrying: " + error.message());
        accept_retry_.expires_after(std::chrono::milliseconds(100));
        accept_retry_.async_wait([this](boost::system::error_code) { accept(); });
        return;
    }
    if (error) {
        failure_ = error;
        io_.stop();
        return;
    }
    // Whatever happens to this connection, the next accept is armed below.
    try {
        if (connections_.make_room()) {
            std::make_shared<HttpSession>(std::move(socket), *context_)->start();
        } else {
            per_connection_diagnostics_("refused a connection: " + std::to_string(limits_.max_connections) +
                                        " open and none idle");
        }
    } catch (const std::exception& e) {
        per_connection_diagnostics_("could not serve a connection: " + printable(e.what()));
    } catch (...) {
        per_connection_diagnostics_("could not serve a connection");
    }
    accept();
}

}  // namespace kaldri

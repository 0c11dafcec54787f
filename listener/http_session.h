#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "connection_registry.h"
#include "handler_thread.h"
#include "listener_diagnostics.h"
#include "listener_limits.h"
#include "long_request_watch.h"
#include "request_reader.h"

namespace kaldri {

// What every connection of one listener shares. Lives as long as the listener.
struct ListenerContext {
    const FrontDoor& door;
    HandlerThread& handlers;
    ConnectionRegistry& connections;
    const ListenerLimits& limits;
    const ListenerDiagnostics& diagnostics;
    // Quick requests queued behind a job now; the network thread's alone.
    std::size_t& waiting_in_turn;
};

// One connection, as one loop: read a request, hand it over, write its
// answer, and again, until the client or a time limit ends it. Requests on a
// connection are answered one after the other, so pipelined requests keep
// their order. While a handed-over request waits or runs on the handler
// thread, LongRequestWatch keeps reading the connection. Lives on the network
// thread; a handler hands its answer back by posting to it.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket socket, ListenerContext& context);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void start();

    // Ends an idle connection to make room for a new one.
    void close_idle();

private:
    // The loop.
    void read_request();
    void on_read(boost::beast::error_code error, std::size_t bytes);
    void hand_over(RequestReader::Event request);
    void watch();
    void on_watched(boost::beast::error_code error, std::size_t bytes);
    void let_peer_go();
    // Counts this connection's quick request among those that wait behind a
    // job, or no longer.
    void count_waiting(bool waiting);
    void on_answer(Response answer, bool close_after);
    void write(Response answer, bool close_after, bool to_head = false);

    // Around it.
    void linger();
    void discard();
    // Runs a step of the connection; whatever it throws ends this connection
    // alone, with a line on the diagnostics.
    template <class Work>
    void guarded(Work&& work);
    void begin_request();
    void set_idle(bool idle);

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    ListenerContext& context_;
    RequestReader reader_;
    LongRequestWatch watch_;
    Response answer_;  // the one being written
    bool counted_waiting_ = false;
    unsigned version_ = 11;
    // Between requests, no byte of the next one has come: the idle limit
    // holds, and the registry may close it to make room. From a request's
    // first byte on, its own deadline holds.
    bool between_requests_ = true;
    std::chrono::steady_clock::time_point request_deadline_;
    std::optional<ConnectionRegistry::IdlePlace> idle_place_;
    std::size_t lingered_bytes_ = 0;
    bool counted_ = true;  // in the registry's count of open connections
};

}  // namespace kaldri

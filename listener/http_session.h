#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "connection_registry.h"
#include "handler_thread.h"
#include "listener_diagnostics.h"
#include "listener_limits.h"
#include "request_reader.h"

namespace kaldri {

// What every connection of one listener shares. Lives as long as the listener.
struct ListenerContext {
    const FrontDoor& door;
    HandlerThread& handlers;
    ConnectionRegistry& connections;
    const ListenerLimits& limits;
    const ListenerDiagnostics& diagnostics;
};

// One connection: reads a request, has it answered, writes the answer, and
// again, until the client or a time limit ends it. Requests on a connection
// are answered one after the other, so pipelined requests keep their order.
// Lives on the network thread; a handler on the handler thread hands its
// answer back by posting to it.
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
    // Runs a step of the connection; whatever it throws ends this connection
    // alone, with a line on the diagnostics.
    template <class Work>
    void guarded(Work&& work);
    void begin_request();
    void advance();
    void read_more();
    void on_read(boost::beast::error_code error, std::size_t bytes);
    void handle(RequestReader::Event event);
    void hand_over(std::shared_ptr<LongWork> work, std::string cors_origin, bool close_after);
    void deliver(Response answer, bool close_after);
    void watch_peer();
    void on_watch(boost::beast::error_code error, std::size_t bytes);
    void send(Response answer, bool close_after, bool to_head = false);
    void on_sent(boost::beast::error_code error, bool close_after);
    void linger();
    void discard();
    void set_idle(bool idle);

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    ListenerContext& context_;
    RequestReader reader_;
    Response answer_;  // the one being written
    unsigned version_ = 11;
    std::optional<ConnectionRegistry::IdlePlace> idle_place_;
    bool between_requests_ = true;
    std::chrono::steady_clock::time_point request_deadline_;
    std::size_t lingered_bytes_ = 0;
    // While a long request waits or runs, the connection is still read: the
    // work is told if the peer leaves, and the bytes of a next request wait
    // in the buffer. An answer that comes while that read is pending waits
    // here for it to end.
    std::shared_ptr<LongWork> work_;
    bool watching_ = false;
    std::optional<std::pair<Response, bool>> answer_due_;
    // Past the head's limit, what the peer sends while it waits is read here
    // and dropped, so that its leaving is still seen; the connection then
    // closes after the answer.
    std::vector<char> overflow_;
    bool overflowed_ = false;
    bool counted_ = true;  // in the registry's count of open connections
};

}  // namespace kaldri

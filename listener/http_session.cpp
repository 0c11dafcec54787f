#include "http_session.h"

#include "http_types.h"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>

namespace kaldri {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Kind = RequestReader::Event::Kind;
using Clock = std::chrono::steady_clock;

constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
// After a refusal the client may still be sending what we will never read;
// closing at once would reset the connection and could lose our answer.
constexpr std::chrono::seconds LINGER_TIME{2};
constexpr std::size_t LINGER_BYTES = std::size_t{1024} * 1024;

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, ListenerContext& context)
    : stream_(std::move(socket)),
      // What the reader may leave waiting, and one read on top.
      buffer_(context.limits.max_head_bytes + 2 * READ_CHUNK), context_(context),
      reader_(context.door, context.limits.max_head_bytes, context.limits.max_body_bytes),
      watch_(context.limits.max_head_bytes) {
    context_.connections.opened();
}

HttpSession::~HttpSession() {
    set_idle(false);
    count_waiting(false);
    if (counted_) context_.connections.closed();
}

void HttpSession::start() {
    guarded([this] {
        beast::error_code ignored;
        // Without it every answer after the first on a kept-alive connection
        // waits for the peer's delayed ACK, about 40 ms.
        stream_.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
        read_request();
    });
}

void HttpSession::close_idle() {
    set_idle(false);
    counted_ = false;
    context_.connections.closed();
    stream_.close();  // the pending read ends with operation_aborted
}

// --- The loop: read a request, hand it over, write its answer, again. ---

// Takes what the buffered bytes hold as far as it goes; reads when it needs
// more. Bytes already here after an answer are the next request's first.
void HttpSession::read_request() {
    if (between_requests_ && buffer_.size() > 0) begin_request();
    RequestReader::Event event = reader_.read(buffer_);
    switch (event.kind) {
        case Kind::need_more:
            // Idle means between requests with no byte of the next one; from
            // a request's first byte on, its own deadline holds.
            set_idle(between_requests_);
            if (between_requests_) {
                stream_.expires_after(context_.limits.idle_time);
            } else {
                stream_.expires_at(request_deadline_);
            }
            stream_.async_read_some(buffer_.prepare(READ_CHUNK),
                                    [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                                        self->on_read(error, bytes);
                                    });
            return;
        case Kind::send_continue:
            stream_.expires_at(request_deadline_);
            asio::async_write(stream_, asio::buffer(CONTINUE.data(), CONTINUE.size()),
                              [self = shared_from_this()](beast::error_code error, std::size_t) {
                                  if (!error) self->guarded([&self] { self->read_request(); });
                              });
            return;
        case Kind::refuse:
            context_.diagnostics("refused " + std::to_string(event.answer.result_int()) + ": " + event.why);
            FrontDoor::add_vary_and_cors(event.answer, event.cors_origin);
            write(std::move(event.answer), true, event.method == http::verb::head);
            return;
        case Kind::request: hand_over(std::move(event)); return;
        case Kind::done: return;
    }
}

void HttpSession::on_read(beast::error_code error, std::size_t bytes) {
    if (error) {
        if (error == beast::error::timeout && !between_requests_) {
            context_.diagnostics("closed a connection whose request did not arrive within " +
                                 std::to_string(context_.limits.request_time.count()) + " ms");
        }
        return;  // the last reference goes, and the socket with it
    }
    guarded([this, bytes] {
        if (between_requests_) begin_request();
        buffer_.commit(bytes);
        read_request();
    });
}

// A quick handler runs here when nothing is ahead of it, or when it never
// waits. A long one, and anything queued behind one, goes to the handler
// thread as work, and its connection is watched meanwhile: a quick request
// behind a job may wait for minutes, and goes with its peer.
void HttpSession::hand_over(RequestReader::Event request) {
    set_idle(false);
    version_ = request.request.version();
    const bool close_after = !request.request.keep_alive();
    const Turn turn = request.route ? request.route->turn : Turn::in_turn;
    if (turn == Turn::at_once || (turn == Turn::in_turn && context_.handlers.idle())) {
        write(answer_request(request.route, request.request, request.cors_origin, context_.diagnostics), close_after);
        return;
    }
    std::shared_ptr<LongWork> work;
    const bool in_turn = turn == Turn::in_turn;
    if (in_turn && context_.waiting_in_turn >= context_.limits.max_waiting_in_turn) {
        // Readable by the page, as every other answer is.
        Response refusal = detail_response(http::status::service_unavailable,
                                           "Too many requests waiting: try again once the running job has finished");
        FrontDoor::add_vary_and_cors(refusal, request.cors_origin);
        write(std::move(refusal), true);
        return;
    }
    if (turn == Turn::on_handler_thread) {
        Admitted admitted =
            admit_request(*request.route, std::move(request.request), request.cors_origin, context_.diagnostics);
        if (admitted.refusal) {
            write(std::move(*admitted.refusal), close_after);
            return;
        }
        work = std::move(admitted.work);
    } else {
        work = queue_request(request.route, std::move(request.request));
    }
    watch_.begin(work);
    if (in_turn) count_waiting(true);
    context_.handlers.post([self = shared_from_this(), work = std::move(work),
                            cors_origin = std::move(request.cors_origin), close_after]() mutable {
        Response answer = answer_work(*work, cors_origin, self->context_.diagnostics);
        work.reset();
        auto executor = self->stream_.get_executor();
        // The session moves along, so its last reference never drops on this thread.
        asio::post(executor, [self = std::move(self), answer = std::move(answer), close_after]() mutable {
            self->count_waiting(false);
            self->guarded([&] { self->on_answer(std::move(answer), close_after); });
        });
    });
    watch();
}

void HttpSession::watch() {
    stream_.expires_never();  // a job takes as long as it takes
    stream_.async_read_some(watch_.next_read(buffer_),
                            [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                                self->guarded([&] { self->on_watched(error, bytes); });
                            });
}

void HttpSession::on_watched(beast::error_code error, std::size_t bytes) {
    switch (watch_.on_read(error, bytes, buffer_)) {
        case LongRequestWatch::Next::read_again: watch(); return;
        case LongRequestWatch::Next::send_answer: {
            auto [answer, close_after] = watch_.take_answer();
            write(std::move(answer), close_after);
            return;
        }
        case LongRequestWatch::Next::stop:
            if (watch_.state() == LongRequestWatch::State::peer_gone) let_peer_go();
            return;
    }
}

// Its place is free now, though the session lives on until the work hands
// back its answer.
void HttpSession::count_waiting(bool waiting) {
    if (waiting == counted_waiting_) return;
    counted_waiting_ = waiting;
    waiting ? ++context_.waiting_in_turn : --context_.waiting_in_turn;
}

void HttpSession::let_peer_go() {
    // A request whose peer left waits for nobody: it no longer counts.
    count_waiting(false);
    beast::error_code ignored;
    stream_.socket().close(ignored);
    if (counted_) context_.connections.closed();
    counted_ = false;
}

// A handed-over request's answer is back: it goes once the read that
// watches the peer has ended.
void HttpSession::on_answer(Response answer, bool close_after) {
    if (watch_.on_answer(std::move(answer), close_after)) stream_.cancel();
}

void HttpSession::write(Response answer, bool close_after, bool to_head) {
    answer_ = std::move(answer);
    answer_.version(version_);
    answer_.keep_alive(!close_after);
    answer_.prepare_payload();
    if (to_head) answer_.body().clear();  // the length stays, as HEAD's answers have it
    stream_.expires_after(context_.limits.request_time);
    http::async_write(stream_, answer_, [self = shared_from_this(), close_after](beast::error_code error, std::size_t) {
        if (error) return;
        if (close_after) return self->linger();
        self->between_requests_ = true;
        self->guarded([&self] { self->read_request(); });
    });
}

// --- Around the loop. ---

// Our side is done: say so, then read and drop what the client still sends
// (never parsing it) until it closes, for a short while at most.
void HttpSession::linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LINGER_TIME);
    discard();
}

void HttpSession::discard() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(READ_CHUNK),
                            [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                                self->lingered_bytes_ += bytes;
                                if (!error && self->lingered_bytes_ <= LINGER_BYTES) self->discard();
                            });
}

template <class Work>
void HttpSession::guarded(Work&& work) {
    try {
        work();
        return;
    } catch (const std::exception& e) {
        context_.diagnostics("closed a connection after an unexpected error: " + printable(e.what()));
    } catch (...) {
        context_.diagnostics("closed a connection after an unexpected error");
    }
    beast::error_code ignored;
    stream_.socket().close(ignored);  // whatever is pending ends, and the session with it
}

void HttpSession::begin_request() {
    set_idle(false);
    between_requests_ = false;
    request_deadline_ = Clock::now() + context_.limits.request_time;
}

void HttpSession::set_idle(bool idle) {
    if (idle && !idle_place_) idle_place_ = context_.connections.became_idle(this);
    if (!idle && idle_place_) {
        context_.connections.became_busy(*idle_place_);
        idle_place_.reset();
    }
}

}  // namespace kaldri

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http_types.h"
#include "route.h"

namespace kaldri {

// A connection whose long request waits or runs on the handler thread. It is
// still read all that time: the work hears at once when its peer leaves, and
// the bytes of a next (pipelined) request wait in the buffer, up to the
// head's limit, so that a connection parks little memory here. Past that
// limit (a pipelined job with a larger body, say) what comes is read and
// dropped, only to see the peer leave, and the connection closes after the
// answer: the requests in the dropped bytes get no answer, and a client
// sends them again on a new connection, as HTTP/1.1 asks of a client that
// pipelines (browsers do not). An answer that comes back while a read is
// pending waits for that read to end.
//
// What the end of the stream means is decided here alone: the peer that
// closes its side while its request waits or runs, half-close or not, has
// left. Browsers never half-close a request they wait on; a page that leaves,
// or aborts its fetch, closes the connection. So the work is abandoned and
// no answer goes out.
//
// No I/O here: the session reads and writes; this decides. Network thread only.
class LongRequestWatch {
public:
    enum class State {
        off,         // no long request: the session reads as usual
        watching,    // the work waits or runs; a read watches the peer
        answer_due,  // the answer is back; the pending read is being cancelled
        peer_gone,   // the peer left: the work was abandoned, no answer goes
    };

    // What the session does after a watching read ends.
    enum class Next {
        read_again,   // watch on
        send_answer,  // take_answer(), and write it
        stop,         // nothing more to do for this request
    };

    explicit LongRequestWatch(std::size_t head_limit) : head_limit_(head_limit) {}

    State state() const { return state_; }

    // The work has been handed over; its connection is watched from now on.
    void begin(std::shared_ptr<LongWork> work);

    // Where the next watching read goes.
    boost::asio::mutable_buffer next_read(boost::beast::flat_buffer& buffer);

    // A watching read ended with `error`, having read `bytes` into where
    // next_read() said.
    Next on_read(boost::beast::error_code error, std::size_t bytes, boost::beast::flat_buffer& buffer);

    // The work's answer is back. True when it waits for the pending read to
    // end, which the session then cancels; false when nobody is left to read
    // it.
    bool on_answer(Response answer, bool close_after);

    // The answer to write, and whether the connection closes after it.
    std::pair<Response, bool> take_answer();

private:
    const std::size_t head_limit_;
    State state_ = State::off;
    std::shared_ptr<LongWork> work_;
    std::optional<std::pair<Response, bool>> answer_;
    bool reading_into_buffer_ = true;  // the pending read's bytes count
    bool overflowed_ = false;          // bytes past the head's limit were dropped
    std::vector<char> scratch_;
};

}  // namespace kaldri

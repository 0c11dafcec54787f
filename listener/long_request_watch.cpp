/*
 * Decides, from the session's reads and the work's answer, whether a watched request goes on, is
 * answered or is abandoned. After begin(), next_read() and on_read() take turns; on_answer() only
 * stores the answer, and the read that ends next either lets it out through take_answer() or, if
 * the peer has left, drops it.
 */
#include "long_request_watch.h"

#include <algorithm>

#include <boost/asio/error.hpp>

#include "listener_limits.h"

namespace kaldri {

void LongRequestWatch::begin(std::shared_ptr<LongWork> work) {
    work_ = std::move(work);
    answer_.reset();
    overflowed_ = false;
    state_ = State::watching;
}

boost::asio::mutable_buffer LongRequestWatch::next_read(boost::beast::flat_buffer& buffer) {
    reading_into_buffer_ = buffer.size() < head_limit_;
    // With a limit of 8192 and 8000 bytes waiting, at most 192 more are read.
    if (reading_into_buffer_) return buffer.prepare(std::min(READ_CHUNK, head_limit_ - buffer.size()));
    overflowed_ = true;
    scratch_.resize(READ_CHUNK);
    return {scratch_.data(), scratch_.size()};
}

LongRequestWatch::Next LongRequestWatch::on_read(boost::beast::error_code error, std::size_t bytes,
                                                 boost::beast::flat_buffer& buffer) {
    if (!error && reading_into_buffer_) buffer.commit(bytes);
    // A cancelled read ends with operation_aborted, which says nothing about the peer.
    if (error && error != boost::asio::error::operation_aborted) {
        // Closed, half-closed or reset: see above.
        state_ = State::peer_gone;
        answer_.reset();
        if (work_) std::exchange(work_, nullptr)->abandon();
        return Next::stop;
    }
    if (state_ == State::answer_due) return Next::send_answer;
    return state_ == State::watching ? Next::read_again : Next::stop;
}

bool LongRequestWatch::on_answer(Response answer, bool close_after) {
    if (state_ != State::watching) return false;  // the peer left: nobody reads it
    work_.reset();
    // Dropped bytes leave a gap in the stream, so no further request could be read from it.
    answer_.emplace(std::move(answer), close_after || overflowed_);
    state_ = State::answer_due;
    return true;
}

std::pair<Response, bool> LongRequestWatch::take_answer() {
    auto answer = std::move(*answer_);
    answer_.reset();
    state_ = State::off;
    return answer;
}

}  // namespace kaldri

#include "request_reader.h"

#include <limits>

#include <boost/beast/core/string.hpp>

namespace kaldri {

using Kind = RequestReader::Event::Kind;
using boost::beast::error_code;

namespace {

RequestReader::Event only(Kind kind) {
    RequestReader::Event event;
    event.kind = kind;
    return event;
}

std::size_t field_count(const RequestHead& head) {
    return static_cast<std::size_t>(std::distance(head.begin(), head.end()));
}

}  // namespace

RequestReader::RequestReader(const FrontDoor& door, std::uint32_t max_head_bytes, std::uint64_t max_body_bytes)
    : door_(door), max_head_bytes_(max_head_bytes), max_body_bytes_(max_body_bytes) {
    start_head();
}

void RequestReader::start_head() {
    body_.reset();
    head_.emplace();
    head_bytes_ = 0;
    framing_bytes_ = 0;
    empty_lines_ = 0;
    head_->header_limit(max_head_bytes_);
    // The door refuses a declared length over the limit on every route, with
    // the head's Host and Origin judged first, so a page of ours can read the
    // 413; the body's parser, which reserves the declared length, exists only
    // for a request let in (boost::none here would refuse every body: 1.74
    // compares it as less than any length).
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
}

RequestReader::Event RequestReader::refuse(Response answer, std::string why) {
    done_ = true;
    head_.reset();
    body_.reset();
    Event event;
    event.kind = Kind::refuse;
    event.answer = std::move(answer);
    event.why = std::move(why);
    event.cors_origin = cors_origin_;
    event.method = method_;
    return event;
}

RequestReader::Event RequestReader::read(boost::beast::flat_buffer& input) {
    if (done_) return only(Kind::done);
    if (input.size() == 0) return only(Kind::need_more);
    return head_ ? read_head(input) : read_body(input);
}

RequestReader::Event RequestReader::head_too_large() {
    return refuse(detail_response(http::status::request_header_fields_too_large, "Request header too large"),
                  "head over " + std::to_string(max_head_bytes_) + " bytes");
}

RequestReader::Lead RequestReader::skip_empty_lines(boost::beast::flat_buffer& input) {
    while (!head_->got_some() && input.size() > 0) {
        const std::string_view data(static_cast<const char*>(input.data().data()), input.size());
        std::size_t line = 0;
        if (data.starts_with("\r\n")) {
            line = 2;
        } else if (data.starts_with('\n')) {
            line = 1;
        } else if (data == "\r") {
            return Lead::wait;  // an empty line, or the parser's to judge: the next byte tells
        } else {
            return Lead::request;
        }
        if (++empty_lines_ > MAX_EMPTY_LINES) return Lead::too_many;
        input.consume(line);
    }
    return input.size() > 0 ? Lead::request : Lead::wait;
}

RequestReader::Event RequestReader::read_head(boost::beast::flat_buffer& input) {
    cors_origin_.clear();
    method_ = http::verb::unknown;
    switch (skip_empty_lines(input)) {
        case Lead::wait: return only(Kind::need_more);
        case Lead::too_many:
            return refuse(detail_response(http::status::bad_request, "Malformed request"), "too many empty lines");
        case Lead::request: break;
    }
    error_code error;
    const std::size_t used = head_->put(input.data(), error);
    input.consume(used);
    head_bytes_ += used;
    // The parser's own limit counts only the bytes in hand, not the fields it
    // has already taken: the head is counted whole here, however it arrives.
    if (error == http::error::need_more) {
        if (head_bytes_ + input.size() > max_head_bytes_) return head_too_large();
        return only(Kind::need_more);
    }
    if (error == http::error::header_limit || (!error && head_bytes_ > max_head_bytes_)) return head_too_large();
    if (error) return refuse(detail_response(http::status::bad_request, "Malformed request"), error.message());

    method_ = head_->get().method();
    const auto declared = head_->content_length();
    const Verdict verdict =
        door_.check(head_->get(), head_->chunked(), declared ? std::optional<std::uint64_t>(*declared) : std::nullopt);
    cors_origin_ = verdict.cors_origin;
    if (!verdict.let_in) return refuse(verdict.refusal, verdict.why);
    route_ = verdict.route;

    if (head_->is_done()) {
        Event event;
        event.kind = Kind::request;
        event.route = route_;
        event.request = Request(std::move(head_->get().base()));
        event.cors_origin = cors_origin_;
        start_head();
        return event;
    }

    const bool asks_to_continue =
        head_->get().version() == 11 && boost::beast::iequals(head_->get()[http::field::expect], "100-continue");
    head_fields_ = field_count(head_->get());
    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(max_body_bytes_);
    body_->eager(true);
    if (asks_to_continue) return only(Kind::send_continue);
    return read_body(input);
}

RequestReader::Event RequestReader::read_body(boost::beast::flat_buffer& input) {
    if (input.size() == 0) return only(Kind::need_more);
    error_code error;
    const std::size_t data_before = body_->get().body().size();
    const std::size_t used = body_->put(input.data(), error);
    input.consume(used);
    // Chunk lines, with their extensions, and trailers cost memory and time
    // that the parser does not count against the body.
    framing_bytes_ += used - (body_->get().body().size() - data_before);
    if (error == http::error::body_limit || framing_bytes_ > max_body_bytes_) {
        return refuse(detail_response(http::status::payload_too_large, "Request body too large"),
                      "body over " + std::to_string(max_body_bytes_) + " bytes");
    }
    if (error == http::error::need_more || (!error && !body_->is_done())) {
        // What the parser left waiting is one chunk line or the trailers.
        if (input.size() > max_head_bytes_) {
            return refuse(detail_response(http::status::bad_request, "Malformed request body"),
                          "a chunk line or trailer over " + std::to_string(max_head_bytes_) + " bytes");
        }
        return only(Kind::need_more);
    }
    if (error) return refuse(detail_response(http::status::bad_request, "Malformed request body"), error.message());
    // The parser adds trailer fields to the head, after the door judged it:
    // no browser sends them, so a request that has any is refused.
    if (field_count(body_->get()) != head_fields_) {
        return refuse(detail_response(http::status::bad_request, "Trailer fields are not accepted"), "trailer fields");
    }

    Event event;
    event.kind = Kind::request;
    event.route = route_;
    event.request = body_->release();
    event.cors_origin = cors_origin_;
    start_head();
    return event;
}

}  // namespace kaldri

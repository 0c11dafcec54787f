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

}  // namespace

RequestReader::RequestReader(const FrontDoor& door, std::uint32_t max_head_bytes, std::uint64_t max_body_bytes)
    : door_(door), max_head_bytes_(max_head_bytes), max_body_bytes_(max_body_bytes) {
    start_head();
}

bool RequestReader::request_started() const { return !head_ || head_->got_some(); }

void RequestReader::start_head() {
    body_.reset();
    head_.emplace();
    head_->header_limit(max_head_bytes_);
    // The door judges a declared length itself, with the head's headers at hand
    // (boost::none here would refuse every body: 1.74 compares it as less than any length).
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

RequestReader::Event RequestReader::read_head(boost::beast::flat_buffer& input) {
    error_code error;
    input.consume(head_->put(input.data(), error));
    if (error == http::error::need_more) return only(Kind::need_more);
    cors_origin_.clear();
    method_ = http::verb::unknown;
    if (error == http::error::header_limit) {
        return refuse(detail_response(http::status::request_header_fields_too_large, "Request header too large"),
                      "head over " + std::to_string(max_head_bytes_) + " bytes");
    }
    if (error) return refuse(detail_response(http::status::bad_request, "Malformed request"), error.message());

    method_ = head_->get().method();
    const auto declared = head_->content_length();
    const Verdict verdict = door_.check(head_->get(), head_->chunked(),
                                        declared ? std::optional<std::uint64_t>(*declared) : std::nullopt);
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
    input.consume(body_->put(input.data(), error));
    if (error == http::error::need_more) return only(Kind::need_more);
    if (error == http::error::body_limit) {
        return refuse(detail_response(http::status::payload_too_large, "Request body too large"),
                      "body over " + std::to_string(max_body_bytes_) + " bytes");
    }
    if (error) return refuse(detail_response(http::status::bad_request, "Malformed request body"), error.message());
    if (!body_->is_done()) return only(Kind::need_more);

    Event event;
    event.kind = Kind::request;
    event.route = route_;
    event.request = body_->release();
    event.cors_origin = cors_origin_;
    start_head();
    return event;
}

}  // namespace kaldri

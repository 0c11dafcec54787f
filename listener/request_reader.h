#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "front_door.h"
#include "http_types.h"

namespace kaldri {

// The requests of one connection, read from the bytes it receives, without a
// socket: the head first, then the door's verdict on it, and only for a
// request let in, its body. A refused request's body is never read, so it can
// never be taken for a request of its own; after a refusal the reader is done.
class RequestReader {
public:
    struct Event {
        enum class Kind {
            need_more,      // nothing complete yet: read more bytes
            send_continue,  // let in with "Expect: 100-continue": say so, then read its body
            refuse,         // answer `answer`, then close the connection
            request,        // a whole request let in: run `route` with it (none: a preflight)
            done,           // refused before: nothing more is read here
        };
        Kind kind = Kind::need_more;
        Response answer;
        std::string why;
        const Route* route = nullptr;
        Request request;
        std::string cors_origin;
        http::verb method = http::verb::unknown;  // an answer to HEAD goes without its body
    };

    RequestReader(const FrontDoor& door, std::uint32_t max_head_bytes, std::uint64_t max_body_bytes);

    // Parses what it can from the front of `input` and consumes the bytes it
    // used; bytes after a complete request stay for the next call.
    Event read(boost::beast::flat_buffer& input);

    // True once a byte of the current request has arrived.
    bool request_started() const;

private:
    void start_head();
    Event refuse(Response answer, std::string why);
    Event read_head(boost::beast::flat_buffer& input);
    Event read_body(boost::beast::flat_buffer& input);

    const FrontDoor& door_;
    std::uint32_t max_head_bytes_;
    std::uint64_t max_body_bytes_;
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<http::string_body>> body_;
    const Route* route_ = nullptr;
    std::string cors_origin_;
    http::verb method_ = http::verb::unknown;
    bool done_ = false;
};

}  // namespace kaldri

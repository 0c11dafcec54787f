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
//
// What a request costs is bounded however its bytes arrive: the head, counted
// whole, within max_head_bytes; the body's data within max_body_bytes; a chunk
// line or a trailer that waits for its end within max_head_bytes, and all of
// a body's chunk lines within max_body_bytes. So the bytes left waiting in the
// input after a read are never more than max_head_bytes.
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

    // A client may end a body with an extra CRLF: up to this many empty lines
    // before a request line are passed over.
    static constexpr int MAX_EMPTY_LINES = 4;

private:
    void start_head();
    Event refuse(Response answer, std::string why);
    Event head_too_large();
    Event read_head(boost::beast::flat_buffer& input);
    Event read_body(boost::beast::flat_buffer& input);
    // Passes over the empty lines before a request line.
    enum class Lead { request, wait, too_many };
    Lead skip_empty_lines(boost::beast::flat_buffer& input);

    const FrontDoor& door_;
    std::uint32_t max_head_bytes_;
    std::uint64_t max_body_bytes_;
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<http::string_body>> body_;
    std::uint64_t head_bytes_ = 0;     // of the current head, taken by the parser so far
    std::uint64_t framing_bytes_ = 0;  // of the current body, bytes that were not its data
    std::size_t head_fields_ = 0;      // the fields the door saw
    int empty_lines_ = 0;
    const Route* route_ = nullptr;
    std::string cors_origin_;
    http::verb method_ = http::verb::unknown;
    bool done_ = false;
};

}  // namespace kaldri

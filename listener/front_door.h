#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_types.h"
#include "route.h"

namespace kaldri {

// What the door makes of a request's head.
struct Verdict {
    bool let_in = false;           // the request may go on
    const Route* route = nullptr;  // where it goes; let in without one, it is a CORS preflight
    Response refusal;              // when not let in, the answer; the connection then closes
    std::string cors_origin;       // the request's Origin when it is one of ours, else empty
    std::string why;               // a refusal's reason, for the listener's diagnostics
};

// The checks made on a request's head alone, before a byte of its body is
// read: framing, Host, Origin, route, method, content type and encoding, and
// a declared length. Every header is compared byte for byte as it was sent.
class FrontDoor {
public:
    // `routes` must outlive the door.
    FrontDoor(const RouteTable& routes, std::vector<std::string> allowed_origins, int port,
              std::uint64_t max_body_bytes);

    Verdict check(const RequestHead& head, bool chunked, std::optional<std::uint64_t> content_length) const;

    // What every answer carries: Vary, so no cache hands one page's answer to
    // another, and the CORS grant when the request came from one of our pages.
    static void add_vary_and_cors(Response& response, const std::string& cors_origin);

    // The answer to a preflight that the door let in.
    static Response preflight(const Request& request);

private:
    const RouteTable& routes_;
    std::vector<std::string> allowed_origins_;
    int port_;
    std::uint64_t max_body_bytes_;
};

}  // namespace kaldri

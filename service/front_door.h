#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_types.h"

namespace kaldri {

// Where a request that the door lets in goes.
enum class Route { health, job, preflight };

// What the door makes of a request's head.
struct Verdict {
    std::optional<Route> route;  // set when the request may go on
    Response refusal;            // otherwise the answer; the connection then closes
    std::string cors_origin;     // the request's Origin when it is one of ours, else empty
    std::string why;             // a refusal's reason, for the listener's diagnostics
};

// The checks made on a request's head alone, before a byte of its body is
// read: framing, Host, Origin, route, method, content type and encoding, and
// a declared length. Every header is compared byte for byte as it was sent.
class FrontDoor {
public:
    FrontDoor(std::vector<std::string> allowed_origins, int port, std::uint64_t max_body_bytes);

    Verdict check(const RequestHead& head, bool chunked, std::optional<std::uint64_t> content_length) const;

    // What every answer carries: Vary, so no cache hands one page's answer to
    // another, and the CORS grant when the request came from one of our pages.
    static void dress(Response& response, const std::string& cors_origin);

private:
    std::vector<std::string> allowed_origins_;
    int port_;
    std::uint64_t max_body_bytes_;
};

}  // namespace kaldri

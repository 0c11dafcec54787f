/*
 * Stops a fuzz run as soon as a job has run for a request that should have been turned away. The
 * caller passes the request after the handler ran, and the checks go from Host and Origin to
 * method, path, type, encoding and body size. The first one that fails prints its reason and
 * aborts, which the fuzzer records as a crash.
 */
#pragma once

// The oracle's own statement of the door's rules, written out again without
// the door's code, for the fuzz targets.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/beast/core/string.hpp>

#include "constants.h"
#include "http_types.h"

namespace kaldri::fuzz {

using boost::beast::iequals;

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "oracle broken: %s\n", what);
    std::abort();
}

// A missing field and an empty one both give an empty view, so the checks below also use count().
// The view points into `request`.
inline std::string_view value(const Request& request, http::field name) {
    const auto found = request.find(name);
    return found == request.end() ? std::string_view{} : found->value();
}

// application/json in any case, with any parameters.
inline bool names_json(std::string_view type) {
    // Without a ';' find gives npos and the whole text stays. "Application/JSON ; charset=utf-8"
    // is cut and trimmed to "Application/JSON", which matches.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return iequals(type, "application/json");
}

// The door's rules for a job, written out again without the door's code.
inline void check_job_was_allowed(const Request& request, int port_number, std::uint64_t max_body) {
    const auto host = value(request, http::field::host);
    const std::string port = std::to_string(port_number);
    // The port is part of the comparison: "localhost:58734" passes for port 58734, a bare
    // "localhost" does not.
    if (request.count(http::field::host) != 1 || (host != "127.0.0.1:" + port && host != "localhost:" + port)) {
        broken("a job ran with a foreign Host");
    }
    const auto origins = allowed_origins();
    if (request.count(http::field::origin) > 1) broken("a job ran with two Origins");
    // A request without an Origin passes; one that is present must equal a listed origin exactly.
    if (request.count(http::field::origin) == 1 &&
        std::find(origins.begin(), origins.end(), value(request, http::field::origin)) == origins.end()) {
        broken("a job ran for a foreign Origin");
    }
    if (request.method() != http::verb::post) broken("a job ran for another method");
    const std::string_view target = request.target();
    if (target.substr(0, target.find('?')) != "/api/download-and-upload") broken("a job ran on another path");
    if (request.count(http::field::content_type) != 1 || !names_json(value(request, http::field::content_type))) {
        broken("a job ran without a JSON type");
    }
    if (request.count(http::field::content_encoding) > 0 &&
        !iequals(value(request, http::field::content_encoding), "identity")) {
        broken("a job ran with an encoded body");
    }
    if (request.body().size() > max_body) broken("a body over the limit was read");
}

}  // namespace kaldri::fuzz

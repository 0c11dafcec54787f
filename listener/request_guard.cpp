/*
 * Stateless checks on a request's origin, host and content type.
 */
#include "request_guard.h"

#include <algorithm>

#include "ascii_case.h"

namespace kaldri {
namespace {

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool is_allowed_origin(const std::vector<std::string>& allowed, std::string_view origin) {
    // Case counts here, and an empty list allows no origin.
    return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

bool is_loopback_host(std::string_view host, int port) {
    // The port is required: for 8080, a bare "localhost" fails.
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool is_json_content_type(std::string_view content_type) {
    // Without a ';', find gives npos and the whole text is kept; "Application/JSON ;
    // charset=utf-8" is cut to "Application/JSON".
    const auto media_type = trim(content_type.substr(0, content_type.find(';')));
    return ascii_lower(media_type) == "application/json";
}

}  // namespace kaldri

#pragma once

#include <string>
#include <string_view>
#include <vector>

// Checks made at the door, before any handler runs. Every comparison is exact:
// a prefix, a suffix or a pattern never passes.
namespace kaldri {

bool is_allowed_origin(const std::vector<std::string>& allowed, std::string_view origin);

// True for "127.0.0.1:<port>" and "localhost:<port>" only: a page that reached
// us through a rebound DNS name sends its own host name and is refused.
bool is_loopback_host(std::string_view host, int port);

// True for application/json, in any case and with any parameters.
bool is_json_content_type(std::string_view content_type);

}  // namespace kaldri

#pragma once

#include <string>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

namespace kaldri {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using RequestHead = http::request_header<>;
using Response = http::response<http::string_body>;

// The JSON text of an answer body. Texts from outside (an error's message,
// say) may hold invalid UTF-8; the answer stays valid JSON all the same.
std::string json_text(const nlohmann::ordered_json& body);

Response json_response(http::status status, const nlohmann::ordered_json& body);

// Every failure the page sees has this form: {"detail": "..."}.
Response detail_response(http::status status, const std::string& detail, const std::string& reason = {});

}  // namespace kaldri

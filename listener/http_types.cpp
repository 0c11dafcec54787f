#include "http_types.h"

namespace kaldri {

using Json = nlohmann::ordered_json;

std::string json_text(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

Response json_response(http::status status, const Json& body) {
    // No prepare_payload() call is made here, so the response carries no Content-Length yet.
    Response response{status, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = json_text(body);
    return response;
}

Response detail_response(http::status status, const std::string& detail, const std::string& reason) {
    if (reason.empty()) return json_response(status, Json{{"detail", detail}});
    return json_response(status, Json{{"detail", detail}, {"reason", reason}});
}

}  // namespace kaldri

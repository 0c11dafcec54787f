/*
 * Prepares the bridge window's page, script and style as complete responses, once, when the object
 * is built. The page's template is filled in with escaped values, and all three files get the same
 * protective headers. The routes then answer each request with a copy of a stored response, so
 * serving needs no further work on the text.
 */
#include "bridge_page.h"

#include <nlohmann/json.hpp>

#include "bridge_files.h"

namespace kaldri {
namespace {

using http::field;

// No inline code at all: the page runs the one script it names, styled by
// the one sheet it names, and reaches nothing but the helper.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Works character by character on the input, so the ampersand of an entity it has just written is
// not escaped again. Quotes are covered too, so a value also fits inside a quoted attribute.
std::string html_escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
    // The search resumes behind the inserted value: a three-character value put in at 10 continues
    // at 13. A value that contains its own placeholder therefore cannot loop for ever.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

Response file_response(std::string_view content_type, std::string body) {
    Response response{http::status::ok, 11};
    response.set(field::content_type, std::string(content_type));
    response.set("Content-Security-Policy", CONTENT_SECURITY_POLICY);
    response.set(field::x_frame_options, "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set(field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    // Only the bridge itself may load its script and style.
    response.set("Cross-Origin-Resource-Policy", "same-origin");
    response.body() = std::move(body);
    // Sets the content length from the body, so it must come after the body is in place.
    response.prepare_payload();
    return response;
}

}  // namespace

BridgePage::BridgePage(const std::string& title, const std::string& version,
                       const std::vector<std::string>& allowed_origins) {
    std::string html(bridge_html());
    replace_all(html, "{{title}}", html_escaped(title));
    replace_all(html, "{{version}}", html_escaped(version));
    // The list becomes JSON first and is escaped second: ["x"] is written as [&quot;x&quot;],
    // which the browser's HTML parser turns back into JSON. An empty list gives [].
    replace_all(html, "{{origins}}", html_escaped(nlohmann::json(allowed_origins).dump()));
    page_ = file_response("text/html; charset=utf-8", std::move(html));
    script_ = file_response("text/javascript; charset=utf-8", std::string(bridge_script()));
    style_ = file_response("text/css; charset=utf-8", std::string(bridge_style()));
}

RouteTable BridgePage::routes() const {
    const auto serve = [](const std::string& path, const Response& file) {
        return Route{.method = http::verb::get,
                     .path = path,
                     .json_body = false,
                     .turn = Turn::at_once,
                     .handle = [&file](const Request&) { return file; },
                     .segment = false,
                     .admit = {}};
    };
    return {serve("/bridge", page_), serve("/bridge.js", script_), serve("/bridge.css", style_)};
}

}  // namespace kaldri

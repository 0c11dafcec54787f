/*
 * Turns a job's JSON text into a DownloadRequest: the text is parsed and checked to be an object,
 * then each member goes through one of two helpers that throw on a bad value. Members are read in
 * a fixed order, so a body with several faults reports just the first.
 */
#include "job_body.h"

#include <nlohmann/json.hpp>

#include "http_error.h"

namespace kaldri {
namespace {

using nlohmann::json;

// An empty string passes; absence, null and other types are refused.
std::string required_string(const json& body, const char* name) {
    const auto member = body.find(name);
    if (member == body.end() || member->is_null()) {
        throw HttpError(422, std::string("Field required: ") + name);
    }
    if (!member->is_string()) {
        throw HttpError(422, std::string("Field must be a string: ") + name);
    }
    return member->get<std::string>();
}

std::optional<std::string> optional_string(const json& body, const char* name, std::optional<std::string> fallback) {
    const auto member = body.find(name);
    // An absent member keeps the record's own default, while an explicit null clears it: {} gives
    // the fallback, {"audioFormat": null} gives nullopt.
    if (member == body.end()) return fallback;
    if (member->is_null()) return std::nullopt;
    if (!member->is_string()) {
        throw HttpError(422, std::string("Field must be a string or null: ") + name);
    }
    return member->get<std::string>();
}

}  // namespace

DownloadRequest parse_download_request(std::string_view text) {
    // With exceptions off, a syntax error comes back as a discarded value, which the next line
    // turns into a 422.
    const json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded()) throw HttpError(422, "Request body is not valid JSON");
    if (!body.is_object()) throw HttpError(422, "Request body must be a JSON object");

    DownloadRequest request;
    request.youtubeUrl = required_string(body, "youtubeUrl");
    request.uploadUrl = required_string(body, "uploadUrl");
    request.uploadToken = required_string(body, "uploadToken");
    request.jobId = required_string(body, "jobId");
    request.audioFormat = optional_string(body, "audioFormat", request.audioFormat);
    request.audioQuality = optional_string(body, "audioQuality", request.audioQuality);
    return request;
}

}  // namespace kaldri

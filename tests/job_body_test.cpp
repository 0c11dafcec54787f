/*
 * Feeds JSON texts to the download request parser and checks the fields it fills in or the error
 * it throws. The accepted bodies are built from one shared set of required members plus whatever a
 * test adds; the refused ones are written out whole, each with a single thing wrong.
 */
#include "job_body.h"

#include <gtest/gtest.h>

#include "http_error.h"

namespace kaldri {
namespace {

// The four required members without the surrounding braces, so that more can be appended.
constexpr const char* REQUIRED = R"("youtubeUrl":"https://v.example/watch?v=1","uploadUrl":"https://u.example/up",)"
                                 R"("uploadToken":"tok","jobId":"job-123")";

// `extra` is empty or starts with a comma; `,"audioFormat":"opus"` gives a valid object with five
// members.
std::string body_with(const std::string& extra) { return std::string("{") + REQUIRED + extra + "}"; }

TEST(DownloadRequest, AcceptsTheRequiredMembersWithDefaults) {
    const DownloadRequest request = parse_download_request(body_with(""));
    EXPECT_EQ(request.youtubeUrl, "https://v.example/watch?v=1");
    EXPECT_EQ(request.uploadUrl, "https://u.example/up");
    EXPECT_EQ(request.uploadToken, "tok");
    EXPECT_EQ(request.jobId, "job-123");
    EXPECT_EQ(request.audioFormat, "mp3");
    EXPECT_EQ(request.audioQuality, "128k");
}

// A null differs from a missing member: missing leaves `mp3` and `128k`, null leaves no value.
// Empty strings pass, since presence and type are what count here.
TEST(DownloadRequest, AcceptsNullOptionalsEmptyStringsAndUnlistedMembers) {
    const DownloadRequest nulls = parse_download_request(body_with(R"(,"audioFormat":null,"audioQuality":null)"));
    EXPECT_EQ(nulls.audioFormat, std::nullopt);
    EXPECT_EQ(nulls.audioQuality, std::nullopt);

    const DownloadRequest others = parse_download_request(body_with(R"(,"audioFormat":"opus","extra":[1,2])"));
    EXPECT_EQ(others.audioFormat, "opus");

    const DownloadRequest empty =
        parse_download_request(R"({"youtubeUrl":"","uploadUrl":"","uploadToken":"","jobId":""})");
    EXPECT_EQ(empty.jobId, "");
}

// Covers text that is not JSON, JSON that is not an object, a missing member, and members of the
// wrong type. Null is refused for a required member though it is allowed for an optional one.
TEST(DownloadRequest, RefusesBodiesThatDoNotFitWith422) {
    const char* refused[] = {
        "",
        "not json",
        "[1,2,3]",
        "\"a string\"",
        R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":"c"})",
        R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":"c","jobId":123})",
        R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":"c","jobId":null})",
        R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":true,"jobId":"d"})",
        R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":"c","jobId":"d","audioFormat":5})",
    };
    for (const char* body : refused) {
        try {
            parse_download_request(body);
            // Does not end the test, so the remaining bodies are still tried. An exception other
            // than `HttpError` escapes the loop and fails the test as well.
            ADD_FAILURE() << "accepted: " << body;
        } catch (const HttpError& e) {
            EXPECT_EQ(e.status(), 422) << body;
            EXPECT_FALSE(e.detail().empty()) << body;
        }
    }
}

}  // namespace
}  // namespace kaldri

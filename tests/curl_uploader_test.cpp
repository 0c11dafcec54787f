/*
 * Runs CurlUploader against an HTTP server inside the test process and checks both ends: what the
 * server received and what the caller got back. The fixture writes one small file, and its
 * upload() sends that file with a new uploader and ticket for each call. Handlers run while
 * upload() blocks, so the counters and flags they share with a test are atomic, and requests are
 * copied out to be checked afterwards.
 */
#include "curl_uploader.h"
#include "constants.h"

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "job_limits.h"
#include "local_http.h"
#include "private_temp_dir.h"

namespace kaldri {
namespace {

using namespace std::chrono_literals;

class CurlUploaderTest : public testing::Test {
protected:
    CurlUploaderTest() { std::ofstream(dir_.path() / "audio.webm", std::ios::binary) << bytes_; }

    UploadAnswer upload(const std::string& url, const std::string& token = "tok-1",
                        std::chrono::seconds timeout = 30s) {
        CurlUploader uploader(site_origin(), timeout);
        JobTicket ticket("job");
        return uploader.upload(url, token, dir_.path() / "audio.webm", ticket);
    }

    // The length is given because the text holds NUL bytes: 4 lead bytes, 12 of " webm bytes " and
    // 3 at the end make 19. Without it the string would stop at the first NUL, after 16.
    std::string bytes_ = std::string("\x1A\x45\xDF\xA3 webm bytes \0\xFF\0", 19);
    PrivateTempDir dir_;
};

TEST_F(CurlUploaderTest, SendsOneFilePartWithTheTokenAndOrigin) {
    Request received;
    LocalHttp server([&](const Request& request) {
        received = request;
        return text_response(http::status::ok, "stored");
    });
    const UploadAnswer answer = upload(server.url("/upload"), "tok-\xC3\xA9=");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "stored");

    EXPECT_EQ(received.method(), http::verb::post);
    EXPECT_EQ(received.target(), "/upload");
    const auto parts = form_parts(received);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "file");
    // The file on disk is audio.webm, yet the part is named audio.mp3 and typed audio/mpeg:
    // neither follows the file, while its bytes go out unchanged.
    EXPECT_EQ(parts[0].filename, "audio.mp3");
    EXPECT_EQ(parts[0].content_type, "audio/mpeg");
    EXPECT_EQ(parts[0].content, bytes_);
    EXPECT_EQ(received["X-Upload-Token"], "tok-\xC3\xA9=");
    EXPECT_EQ(received[http::field::origin], site_origin());
    EXPECT_EQ(received.count(http::field::expect), 0u);
}

TEST_F(CurlUploaderTest, AnEmptyTokenIsSentAsAnEmptyHeader) {
    Request received;
    LocalHttp server([&](const Request& request) {
        received = request;
        return text_response(http::status::ok, "stored");
    });
    EXPECT_EQ(upload(server.url("/upload"), "").status, 200);
    // libcurl drops a header given as a name and a colon with no value, so an empty token needs
    // another form to arrive at all. count() tells an empty header from an absent one.
    EXPECT_EQ(received.count("X-Upload-Token"), 1u);
    EXPECT_EQ(received["X-Upload-Token"], "");
}

TEST_F(CurlUploaderTest, ARedirectIsAnAnswerNotAPlaceToGo) {
    std::atomic<int> followed = 0;
    LocalHttp server([&](const Request& request) {
        if (request.target() != "/upload") {
            ++followed;
            return text_response(http::status::ok, "");
        }
        Response redirect = text_response(http::status::found, "");
        redirect.set(http::field::location, "/elsewhere");
        return redirect;
    });
    EXPECT_EQ(upload(server.url("/upload")).status, 302);
    EXPECT_EQ(followed, 0);
}

TEST_F(CurlUploaderTest, KeepsAtMost64KiBOfTheAnswerAsValidUtf8) {
    LocalHttp server([](const Request&) {
        return text_response(http::status::internal_server_error, "bad \xFF" + std::string(100000, 'x'));
    });
    const UploadAnswer answer = upload(server.url("/upload"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body.substr(0, 7), "bad \xEF\xBF\xBD");
    // The limit counts bytes as received, before the repair: of the 100,005 sent, the first
    // MAX_SERVER_ANSWER_BYTES are kept, and the one bad byte among them then grows by two.
    EXPECT_EQ(answer.body.size(), MAX_SERVER_ANSWER_BYTES + 2);  // the replacement is 3 bytes for 1
}

TEST_F(CurlUploaderTest, FailuresAreUploadErrorsAndAnUnsafeTokenOrAddressSendsNothing) {
    std::atomic<int> requests = 0;
    LocalHttp server([&](const Request&) {
        ++requests;
        return text_response(http::status::ok, "");
    });
    const int closed_port = LocalHttp::closed_port();
    // As a C string, the address with a NUL would end early and become a good one that the server
    // answers, which the request count below would show.
    const struct {
        const char* name;
        std::string url;
        std::string token;
    } cases[] = {
        {"refused connection", "http://127.0.0.1:" + std::to_string(closed_port) + "/upload", "tok"},
        {"file address", "file:///etc/hostname", "tok"},
        {"no address", "", "tok"},
        {"CRLF in the token", server.url("/upload"), "tok\r\nX-Admin: yes"},
        {"LF in the token", server.url("/upload"), "tok\nX-Admin: yes"},
        {"tab in the token", server.url("/upload"), "tok\tx"},
        {"NUL in the address", server.url("/upload") + std::string(1, '\0') + server.url("/other"), "tok"},
        {"CR in the address", server.url("/upload\rX-Admin: yes"), "tok"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(upload(c.url, c.token), UploadError) << c.name;
    }
    EXPECT_EQ(requests, 0);

    CurlUploader uploader(site_origin(), 30s);
    JobTicket ticket("job");
    // Address and token are good here, so the missing file alone must cause the error.
    EXPECT_THROW(uploader.upload(server.url("/upload"), "tok", dir_.path() / "missing.m4a", ticket), UploadError);
}

TEST_F(CurlUploaderTest, AServerThatGoesSilentTimesOut) {
    // Declared before the server so that it outlives it: the handler keeps reading it until it
    // turns true.
    std::atomic<bool> release = false;
    LocalHttp server([&](const Request&) {
        while (!release) std::this_thread::sleep_for(10ms);
        return text_response(http::status::ok, "");
    });
    try {
        upload(server.url("/upload"), "tok", 1s);
        ADD_FAILURE() << "no time-out";
    } catch (const UploadError& e) {
        EXPECT_NE(std::string(e.what()).find("slow"), std::string::npos) << e.what();
    }
    release = true;
}

}  // namespace
}  // namespace kaldri

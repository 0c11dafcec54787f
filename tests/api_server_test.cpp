#include "api_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "http_error.h"

namespace kaldri {
namespace {

using Json = nlohmann::ordered_json;

const std::vector<std::string> ORIGINS = {"https://quenlow.example", "https://app.quenlow.example",
                                          "http://127.0.0.1:58734", "http://localhost:58734"};

// A real server on an ephemeral loopback port, with a job that the test sets.
class ApiServerTest : public testing::Test {
protected:
    ApiServerTest() {
        activity_.set_hook([this](std::string line) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        });
    }

    void SetUp() override {
        port_ = server_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.serve(); });
        while (!server_.is_serving()) std::this_thread::yield();
    }

    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(10);
        return c;
    }

    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    static std::string job_body(const std::string& job_id = "job-1") {
        return R"({"youtubeUrl":"https://v.example/w","uploadUrl":"https://u.example/up","uploadToken":"t","jobId":")" +
               job_id + R"("})";
    }

    std::function<Json(const DownloadRequest&)> job_ = [](const DownloadRequest& request) {
        return Json{{"ok", true}, {"jobId", request.jobId}};
    };
    ActivityLog activity_{[] {
        std::tm t{};
        t.tm_hour = 7;
        return t;
    }};
    ApiServer server_{activity_, [this](const DownloadRequest& r) { return job_(r); },
                      ApiIdentity{"kaldri-quenlow", "1.4.2", ORIGINS}};
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(ApiServerTest, HealthAnswersExactlyAndLogsOneLine) {
    auto c = client();
    const auto res = c.Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true,"service":"kaldri-quenlow","version":"1.4.2"})");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(lines(), std::vector<std::string>{"[07:00:00] Health check - OK"});
}

struct DoorCase {
    const char* name;
    const char* method;
    const char* path;
    httplib::Headers headers;
    const char* content_type;
    int status;
    std::optional<std::string> allow_origin;  // expected Access-Control-Allow-Origin
    std::size_t activity_lines;
};

TEST_F(ApiServerTest, OriginHostMethodAndBodyChecksAtTheDoor) {
    const std::string body = job_body();
    const DoorCase cases[] = {
        {"no origin: a local tool", "GET", "/health", {}, nullptr, 200, std::nullopt, 1},
        {"site origin", "GET", "/health", {{"Origin", ORIGINS[0]}}, nullptr, 200, ORIGINS[0], 1},
        {"app origin", "GET", "/health", {{"Origin", ORIGINS[1]}}, nullptr, 200, ORIGINS[1], 1},
        {"loopback origin", "GET", "/health", {{"Origin", ORIGINS[2]}}, nullptr, 200, ORIGINS[2], 1},
        {"localhost origin", "GET", "/health", {{"Origin", ORIGINS[3]}}, nullptr, 200, ORIGINS[3], 1},
        {"foreign origin", "GET", "/health", {{"Origin", "https://evil.example"}}, nullptr, 403, std::nullopt, 0},
        {"null origin", "GET", "/health", {{"Origin", "null"}}, nullptr, 403, std::nullopt, 0},
        {"suffix trick", "GET", "/health", {{"Origin", "https://quenlow.example.evil.example"}}, nullptr, 403,
         std::nullopt, 0},
        {"prefix trick", "GET", "/health", {{"Origin", "https://evilquenlow.example"}}, nullptr, 403, std::nullopt, 0},
        {"port suffix trick", "GET", "/health", {{"Origin", "http://localhost:58734.evil.example"}}, nullptr, 403,
         std::nullopt, 0},
        {"origin with a path", "GET", "/health", {{"Origin", "https://quenlow.example/"}}, nullptr, 403, std::nullopt,
         0},
        {"rebound host name", "GET", "/health", {{"Host", "evil.example:58734"}}, nullptr, 403, std::nullopt, 0},
        {"host without port", "GET", "/health", {{"Host", "127.0.0.1"}}, nullptr, 403, std::nullopt, 0},
        {"host with suffix", "GET", "/health", {{"Host", "localhost:58734.evil.example"}}, nullptr, 403, std::nullopt,
         0},
        {"empty host", "GET", "/health", {{"Host", ""}}, nullptr, 403, std::nullopt, 0},
        {"unknown path", "GET", "/nowhere", {}, nullptr, 404, std::nullopt, 0},
        {"wrong method on job", "GET", "/api/download-and-upload", {}, nullptr, 405, std::nullopt, 0},
        {"wrong method on health", "POST", "/health", {}, "application/json", 405, std::nullopt, 0},
        {"job as a simple request", "POST", "/api/download-and-upload", {{"Origin", ORIGINS[0]}}, "text/plain", 415,
         ORIGINS[0], 0},
        {"job as a form", "POST", "/api/download-and-upload", {}, "application/x-www-form-urlencoded", 415,
         std::nullopt, 0},
        {"job with charset", "POST", "/api/download-and-upload", {{"Origin", ORIGINS[1]}},
         "Application/JSON; charset=utf-8", 200, ORIGINS[1], 0},
    };

    for (const auto& c : cases) {
        const std::size_t lines_before = lines().size();
        httplib::Headers headers = c.headers;
        if (!headers.count("Host")) headers.emplace("Host", host());
        auto http = client();
        httplib::Result res = std::string(c.method) == "GET"
                                  ? http.Get(c.path, headers)
                                  : http.Post(c.path, headers, body, c.content_type);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_EQ(lines().size() - lines_before, c.activity_lines) << c.name;
        if (c.allow_origin) {
            EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), *c.allow_origin) << c.name;
            EXPECT_EQ(res->get_header_value("Access-Control-Allow-Credentials"), "true") << c.name;
            EXPECT_EQ(res->get_header_value("Vary"), "Origin") << c.name;
        } else {
            EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.name;
        }
        if (c.status >= 400) {
            const auto answer = nlohmann::json::parse(res->body);
            EXPECT_TRUE(answer.at("detail").is_string()) << c.name;
        }
    }
}

TEST_F(ApiServerTest, PreflightEchoesWhatWasAskedOnlyForAllowedOrigins) {
    auto http = client();
    const auto granted = http.Options("/api/download-and-upload",
                                      {{"Origin", "http://localhost:58734"},
                                       {"Access-Control-Request-Method", "POST"},
                                       {"Access-Control-Request-Headers", "content-type,x-custom"},
                                       {"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(granted);
    EXPECT_LT(granted->status, 300);
    EXPECT_EQ(granted->get_header_value("Access-Control-Allow-Origin"), "http://localhost:58734");
    EXPECT_EQ(granted->get_header_value("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(granted->get_header_value("Access-Control-Allow-Headers"), "content-type,x-custom");
    EXPECT_EQ(granted->get_header_value("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(granted->get_header_value("Access-Control-Allow-Private-Network"), "true");

    const auto without_pna = http.Options(
        "/health", {{"Origin", "https://quenlow.example"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(without_pna);
    EXPECT_FALSE(without_pna->has_header("Access-Control-Allow-Private-Network"));

    const auto refused = http.Options("/api/download-and-upload",
                                      {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
    EXPECT_TRUE(lines().empty());
}

TEST_F(ApiServerTest, JobAnswersInOrderAndRefusedBodiesRunNothing) {
    int jobs_run = 0;
    job_ = [&jobs_run](const DownloadRequest& request) {
        ++jobs_run;
        return Json{{"ok", true}, {"jobId", request.jobId}};
    };
    auto http = client();
    const auto done = http.Post("/api/download-and-upload", job_body("abc"), "application/json");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_EQ(done->body, R"({"ok":true,"jobId":"abc"})");

    const auto refused = http.Post("/api/download-and-upload", {{"Origin", ORIGINS[0]}},
                                   R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":"c","jobId":7})",
                                   "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), ORIGINS[0]);
    EXPECT_EQ(jobs_run, 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(ApiServerTest, HandlerErrorsBecomeJsonDetailsEvenWithInvalidUtf8) {
    job_ = [](const DownloadRequest&) -> Json { throw HttpError(502, "Server error 500: bad \xFF\xFE bytes"); };
    auto http = client();
    const auto res = http.Post("/api/download-and-upload", job_body(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    const auto answer = nlohmann::json::parse(res->body);  // throws on invalid UTF-8
    EXPECT_EQ(answer.at("detail"), "Server error 500: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");

    job_ = [](const DownloadRequest&) -> Json { throw std::runtime_error("disk on fire"); };
    const auto unshaped = http.Post("/api/download-and-upload", job_body(), "application/json");
    ASSERT_TRUE(unshaped);
    EXPECT_EQ(unshaped->status, 500);
    EXPECT_NE(nlohmann::json::parse(unshaped->body).at("detail").get<std::string>().find("disk on fire"),
              std::string::npos);
}

TEST_F(ApiServerTest, OversizedBodyIs413AndTheServerGoesOn) {
    auto http = client();
    const std::string huge(ApiServer::MAX_BODY_BYTES + 1, 'x');
    const auto res = http.Post("/api/download-and-upload", huge, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_TRUE(nlohmann::json::parse(res->body).at("detail").is_string());
    const auto after = client().Get("/health");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(ApiServerTest, HealthDuringAJobIsAnsweredAfterIt) {
    std::promise<void> job_started;
    std::promise<void> release_job;
    auto released = release_job.get_future().share();
    job_ = [&](const DownloadRequest& request) {
        job_started.set_value();
        released.wait();
        activity_._log("job done");
        return Json{{"ok", true}, {"jobId", request.jobId}};
    };

    auto job_answer = std::async(std::launch::async, [this] {
        return client().Post("/api/download-and-upload", job_body(), "application/json");
    });
    job_started.get_future().wait();
    auto health_answer = std::async(std::launch::async, [this] { return client().Get("/health"); });
    // Gives a server without the lock time to answer the health check first.
    EXPECT_EQ(health_answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    release_job.set_value();

    const auto job = job_answer.get();
    const auto health = health_answer.get();
    ASSERT_TRUE(job);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[07:00:00] job done", "[07:00:00] Health check - OK"}));
}

TEST_F(ApiServerTest, AnIdleConnectionDoesNotBlockOthers) {
    const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    auto http = client();
    http.set_read_timeout(2);
    const auto res = http.Get("/health");
    ::close(idle);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST(ApiServerBind, ABusyPortIsAnOperatingSystemErrorSayingSo) {
    ActivityLog activity([] { return std::tm{}; });
    const ApiIdentity identity{"s", "v", {}};
    ApiServer first(activity, nullptr, identity);
    const int port = first.bind("127.0.0.1", 0);

    // The default socket options would let this second bind succeed silently.
    ApiServer second(activity, nullptr, identity);
    try {
        second.bind("127.0.0.1", port);
        FAIL() << "a second listener bound the same port";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::address_in_use);
        EXPECT_NE(std::string(e.what()).find("Address already in use"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kaldri

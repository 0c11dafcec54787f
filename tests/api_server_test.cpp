/*
 * Runs the real listener on a loopback port and checks what clients get back, what the job sees
 * and what is logged. The fixture serves on its own thread and lends each test a job it can
 * replace, plus the captured activity and diagnostic lines. Plain requests go through fetch;
 * RawClient sends bytes by hand where splitting, pipelining or closing matters. Tests that need a
 * job at work hold it on a promise and must release it before they wait for its answer. A derived
 * fixture repeats the setup with short time limits and four connections.
 */
#include "api_server.h"

#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "constants.h"
#include "eventually.h"
#include "http_error.h"
#include "open_files_limit.h"
#include "raw_http.h"

namespace kaldri {
namespace {

using Json = nlohmann::ordered_json;

// The tests index entries 0 to 3, so the list must keep at least four origins in this order. SITE
// below is built from it and must stay after it.
const std::vector<std::string> ORIGINS = allowed_origins();
const std::string SITE = ORIGINS[0];
const std::string JOB = "/api/download-and-upload";

// The id goes through the JSON library, so quotes, line breaks and other special characters in it
// arrive escaped and the body stays valid.
std::string job_body(const std::string& job_id = "job-1") {
    return R"({"youtubeUrl":"https://v.example/w","uploadUrl":"https://u.example/up","uploadToken":"t","jobId":)" +
           nlohmann::json(job_id).dump() + "}";
}

// A real listener on an ephemeral loopback port, serving on its own thread,
// with a job that the test sets and counts.
class ApiServerTest : public testing::Test {
protected:
    // A derived fixture passes its own limits here, because the server is built with this class's
    // members and takes its limits then.
    explicit ApiServerTest(ListenerLimits limits = every_diagnostic()) : limits_(limits) {}

    // The tests read a diagnostic line for each refusal.
    static ListenerLimits every_diagnostic() {
        ListenerLimits limits;
        // High enough that the tests stay below it; a diagnostic line left out by the limit would
        // fail the checks that count them.
        limits.diagnostic_lines_per_second = 1'000'000;
        return limits;
    }

    void SetUp() override {
        // Port 0 lets the system pick a free one, so test runs do not collide. The port is stored
        // before the thread starts, so tests can read it without a lock.
        port_ = server_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.serve(); });
    }

    void TearDown() override {
        // Stopping comes first, since the join waits for serve() to return. The join cannot be
        // left out: destroying a thread that is still joinable ends the program.
        server_.stop();
        thread_.join();
    }

    std::vector<std::string> lines() {
        // Returns a copy made under the lock, because the server's threads may append while the
        // test looks at the result.
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> diagnostics() {
        const std::lock_guard lock(mutex_);
        return diagnostics_;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::optional<Response> fetch(std::string_view method, std::string_view target, const Headers& headers = {},
                                  std::string_view body = {}) const {
        return kaldri::fetch(port_, method, target, headers, body);
    }
    // The whole request as text, for tests that send it themselves and read the answer later.
    std::string job_request(const std::string& job_id = "job-1", const std::string& origin = SITE) const {
        return request_text("POST", JOB, port_, {{"Origin", origin}, {"Content-Type", "application/json"}},
                            job_body(job_id));
    }

    // First, so that they outlive the server, whose threads write into them.
    std::mutex mutex_;
    std::vector<std::string> lines_;        // guarded by mutex_
    std::vector<std::string> diagnostics_;  // guarded by mutex_
    ListenerLimits limits_;
    // Atomic, because the job raises it on a server thread while the test's thread reads it.
    std::atomic<int> jobs_run_ = 0;
    using Job = std::function<JobDone(const DownloadRequest&, JobTicket&)>;
    // Has no lock of its own: a test replaces it before it sends the request that will run it.
    Job job_ = [this](const DownloadRequest& request, JobTicket&) {
        ++jobs_run_;
        return JobDone{request.jobId};
    };
    // The clock stands still at seven o'clock, which is why the expected lines begin with
    // [07:00:00].
    ActivityLog activity_{[] {
                              std::tm t{};
                              t.tm_hour = 7;
                              return t;
                          },
                          [this](std::string line) {
                              const std::lock_guard lock(mutex_);
                              lines_.push_back(std::move(line));
                          }};
    JobBoard board_{activity_};
    // Members are built in the order they are declared, so the log, the board and the limits must
    // stand above the server. The job goes in through a lambda that looks up `job_` at each call,
    // so a replacement counts from the next request on.
    ApiServer server_{
        activity_,
        board_,
        [this](const DownloadRequest& r, JobTicket& t, const std::filesystem::path&) { return job_(r, t); },
        ApiIdentity{SERVICE, VERSION, ORIGINS, APP_TITLE},
        [this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            diagnostics_.push_back(line);
        },
        limits_};
    int port_ = 0;
    std::thread thread_;
};

TEST_F(ApiServerTest, HealthAnswersExactlyAndLogsOneLine) {
    const auto res = fetch("GET", "/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result_int(), 200);
    // The body is compared as text, so the order of the keys counts, and an extra key such as
    // devOrigins would fail.
    EXPECT_EQ(res->body(), std::string(R"({"ok":true,"service":")") + SERVICE + R"(","version":")" + VERSION + R"("})");
    EXPECT_EQ((*res)[http::field::content_type], "application/json");
    EXPECT_EQ(lines(), std::vector<std::string>{"[07:00:00] Health check - OK"});
    EXPECT_TRUE(diagnostics().empty());
}

// One request and what must come of it. An empty `allow_origin` means that the header must be
// absent, not blank. `activity_lines` counts the new lines: one for a health check, two for a
// finished job, none for a refusal or a bridge file.
struct DoorCase {
    const char* name;
    const char* method;
    std::string target;
    Headers headers;
    int status;
    std::optional<std::string> allow_origin;  // expected Access-Control-Allow-Origin
    std::size_t activity_lines;
};

// A development build admits its local pages, exactly those, and says so on
// /health; a release build (this one) admits none.
TEST(DevelopmentBuild, AdmitsItsLocalPagesAloneAndSaysSoOnHealth) {
    EXPECT_EQ(development_origins("8080,5173"),
              (std::vector<std::string>{"http://localhost:8080", "http://127.0.0.1:8080", "http://localhost:5173",
                                        "http://127.0.0.1:5173"}));
    EXPECT_TRUE(development_origins("").empty());
    EXPECT_TRUE(development_origins().empty()) << "a release admits no local page";
    EXPECT_EQ(allowed_origins().size(), 4u);

    const auto local = development_origins("8080");
    std::vector<std::string> origins = allowed_origins();
    origins.insert(origins.end(), local.begin(), local.end());
    ActivityLog activity([] { return std::tm{}; });
    JobBoard board(activity);
    // The local origins are passed twice: within the admitted list, which opens the door, and on
    // their own, which /health reports. The job is null because this test sends none.
    ApiServer server(activity, board, nullptr, ApiIdentity{SERVICE, VERSION, origins, APP_TITLE, local});
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&server] { server.serve(); });
    const auto admitted = kaldri::fetch(port, "GET", "/health", {{"Origin", "http://localhost:8080"}});
    const auto refused = kaldri::fetch(port, "GET", "/health", {{"Origin", "http://localhost:8081"}});
    // The server is stopped and its thread joined before any assertion on the answers can leave
    // the test, which would otherwise destroy a running thread.
    server.stop();
    serving.join();
    ASSERT_TRUE(admitted && refused);
    EXPECT_EQ(admitted->result_int(), 200);
    EXPECT_EQ((*admitted)[http::field::access_control_allow_origin], "http://localhost:8080");
    EXPECT_EQ(admitted->body(), std::string(R"({"ok":true,"service":")") + SERVICE + R"(","version":")" + VERSION +
                                    R"(","devOrigins":["http://localhost:8080","http://127.0.0.1:8080"]})");
    EXPECT_EQ(refused->result_int(), 403) << "only the ports the build names";
}

TEST_F(ApiServerTest, OriginHostMethodAndBodyChecksAtTheDoor) {
    const Headers json = {{"Content-Type", "application/json"}};
    // Takes the first list by value and appends to that copy, so the shared JSON headers stay as
    // they are for the other rows.
    const auto with = [](Headers headers, const Headers& more) {
        headers.insert(headers.end(), more.begin(), more.end());
        return headers;
    };
    // An origin must match a listed one exactly: other letter case, a trailing slash or the same
    // value sent twice gives 403. Origin and host come before the route, so an unknown job asked
    // from a foreign page gives 403 and not 404. A text/plain POST matters because a browser sends
    // it to another site without a preflight; it gets 415.
    const DoorCase cases[] = {
        {"no origin: a local tool", "GET", "/health", {}, 200, std::nullopt, 1},
        {"site origin", "GET", "/health", {{"Origin", ORIGINS[0]}}, 200, ORIGINS[0], 1},
        {"app origin", "GET", "/health", {{"Origin", ORIGINS[1]}}, 200, ORIGINS[1], 1},
        {"loopback origin", "GET", "/health", {{"Origin", ORIGINS[2]}}, 200, ORIGINS[2], 1},
        {"localhost origin", "GET", "/health", {{"Origin", ORIGINS[3]}}, 200, ORIGINS[3], 1},
        {"a query string", "GET", "/health?t=1", {}, 200, std::nullopt, 1},
        {"foreign origin", "GET", "/health", {{"Origin", "https://evil.example"}}, 403, std::nullopt, 0},
        {"null origin", "GET", "/health", {{"Origin", "null"}}, 403, std::nullopt, 0},
        {"empty origin", "GET", "/health", {{"Origin", ""}}, 403, std::nullopt, 0},
        {"two origins", "GET", "/health", {{"Origin", SITE}, {"Origin", SITE}}, 403, std::nullopt, 0},
        {"suffix trick", "GET", "/health", {{"Origin", SITE + ".evil.example"}}, 403, std::nullopt, 0},
        {"prefix trick", "GET", "/health", {{"Origin", "https://evil" + std::string(SITE_HOST)}}, 403, std::nullopt, 0},
        {"percent-encoded origin",
         "GET",
         "/health",
         {{"Origin", "https://" + std::string(SITE_HOST) + "%00.evil.example"}},
         403,
         std::nullopt,
         0},
        {"origin in other case",
         "GET",
         "/health",
         {{"Origin", "HTTPS://" + std::string(SITE_HOST)}},
         403,
         std::nullopt,
         0},
        {"port suffix trick", "GET", "/health", {{"Origin", ORIGINS[3] + ".evil.example"}}, 403, std::nullopt, 0},
        {"origin with a path", "GET", "/health", {{"Origin", SITE + "/"}}, 403, std::nullopt, 0},
        {"rebound host name",
         "GET",
         "/health",
         {{"Host", "evil.example:" + std::to_string(port_)}},
         403,
         std::nullopt,
         0},
        {"host without port", "GET", "/health", {{"Host", "127.0.0.1"}}, 403, std::nullopt, 0},
        {"host with suffix",
         "GET",
         "/health",
         {{"Host", "localhost:" + std::to_string(port_) + ".evil.example"}},
         403,
         std::nullopt,
         0},
        {"percent-encoded host",
         "GET",
         "/health",
         {{"Host", "127.0.0.1%3a" + std::to_string(port_)}},
         403,
         std::nullopt,
         0},
        {"empty host", "GET", "/health", {{"Host", ""}}, 403, std::nullopt, 0},
        {"two hosts", "GET", "/health", {{"Host", host()}, {"Host", host()}}, 403, std::nullopt, 0},
        {"unknown path", "GET", "/nowhere", {{"Origin", SITE}}, 404, SITE, 0},
        {"HEAD on health", "HEAD", "/health", {}, 405, std::nullopt, 0},
        {"wrong method on job", "GET", JOB, {}, 405, std::nullopt, 0},
        {"wrong method on health", "POST", "/health", json, 405, std::nullopt, 0},
        {"job as a simple request", "POST", JOB, {{"Origin", SITE}, {"Content-Type", "text/plain"}}, 415, SITE, 0},
        {"job as a form", "POST", JOB, {{"Content-Type", "application/x-www-form-urlencoded"}}, 415, std::nullopt, 0},
        {"job without a type", "POST", JOB, {}, 415, std::nullopt, 0},
        {"gzip job", "POST", JOB, with(json, {{"Content-Encoding", "gzip"}}), 415, std::nullopt, 0},
        {"job with charset",
         "POST",
         JOB,
         {{"Origin", ORIGINS[1]}, {"Content-Type", "Application/JSON; charset=utf-8"}},
         200,
         ORIGINS[1],
         2},
        {"no such job", "GET", "/api/jobs/none?t=1", {{"Origin", SITE}}, 404, SITE, 0},
        {"job progress, foreign origin",
         "GET",
         "/api/jobs/none",
         {{"Origin", "https://evil.example"}},
         403,
         std::nullopt,
         0},
        {"job progress, rebound host",
         "GET",
         "/api/jobs/none",
         {{"Host", "evil.example:" + std::to_string(port_)}},
         403,
         std::nullopt,
         0},
        {"job progress, wrong method", "POST", "/api/jobs/none", json, 405, std::nullopt, 0},
        {"job progress, two segments", "GET", "/api/jobs/a/b", {}, 404, std::nullopt, 0},
        {"job progress, no segment", "GET", "/api/jobs", {}, 404, std::nullopt, 0},
        {"job progress, malformed escape", "GET", "/api/jobs/%zz", {}, 404, std::nullopt, 0},
        {"job progress, cut escape", "GET", "/api/jobs/ab%4", {}, 404, std::nullopt, 0},
        {"bridge, a navigation", "GET", "/bridge", {}, 200, std::nullopt, 0},
        {"bridge script from the bridge", "GET", "/bridge.js", {{"Origin", ORIGINS[2]}}, 200, ORIGINS[2], 0},
        {"bridge, foreign origin", "GET", "/bridge", {{"Origin", "https://evil.example"}}, 403, std::nullopt, 0},
        {"bridge, null origin", "GET", "/bridge.js", {{"Origin", "null"}}, 403, std::nullopt, 0},
        {"bridge, rebound host",
         "GET",
         "/bridge",
         {{"Host", "evil.example:" + std::to_string(port_)}},
         403,
         std::nullopt,
         0},
        {"bridge, wrong method", "POST", "/bridge", json, 405, std::nullopt, 0},
        {"bridge, a path below it", "GET", "/bridge/x", {}, 404, std::nullopt, 0},
    };

    for (const auto& c : cases) {
        // The rows share one server, so each is judged by how much the counts grew, not by their
        // totals.
        const std::size_t lines_before = lines().size();
        const int jobs_before = jobs_run_;
        // A POST carries a valid job even on a wrong route, so a refusal can only come from the
        // method, the path or the headers.
        const std::string body = std::string(c.method) == "POST" ? job_body() : "";
        const auto res = fetch(c.method, c.target, c.headers, body);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->result_int(), c.status) << c.name;
        // One job is expected just where a POST is answered with 200, which is the row with the
        // charset; the other rows must start none.
        EXPECT_EQ(jobs_run_ - jobs_before, c.status == 200 && !body.empty() ? 1 : 0) << c.name;
        EXPECT_EQ(lines().size() - lines_before, c.activity_lines) << c.name;
        // Expected on refusals too: the answer depends on the Origin, so a cache must not hand one
        // page's answer to another.
        EXPECT_EQ((*res)[http::field::vary], "Origin") << c.name;
        if (c.allow_origin) {
            EXPECT_EQ((*res)[http::field::access_control_allow_origin], *c.allow_origin) << c.name;
            EXPECT_EQ((*res)[http::field::access_control_allow_credentials], "true") << c.name;
        } else {
            EXPECT_EQ(res->count(http::field::access_control_allow_origin), 0u) << c.name;
        }
        if (c.status >= 400) {
            // An answer to HEAD has no body, so there is no detail to parse.
            const bool has_body = std::string(c.method) != "HEAD";
            if (has_body) {
                EXPECT_TRUE(Json::parse(res->body()).at("detail").is_string()) << c.name;
            }
            // A refusal at the door ends the connection; a route's own answer does not.
            const bool from_route = has_body && res->body() == R"({"detail":"No such job"})";
            // Of the refusals in the table, the one for an unknown job keeps its connection open;
            // the others announce the end.
            EXPECT_EQ(res->keep_alive(), from_route) << c.name;
        }
        if (c.status == 405) {
            // A 405 must name the method that the path does take: POST for the job, GET for the
            // other paths in these rows.
            EXPECT_EQ((*res)[http::field::allow], c.target == JOB ? "POST" : "GET") << c.name;
        }
    }
}

TEST_F(ApiServerTest, PreflightEchoesWhatWasAskedOnlyForAllowedOrigins) {
    // Asks for a method, two headers and private network access together; each must come back as
    // it was asked, with a 204 and no body to read.
    const auto granted = fetch("OPTIONS", JOB,
                               {{"Origin", ORIGINS[3]},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type,x-custom"},
                                {"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->result_int(), 204);
    EXPECT_EQ((*granted)[http::field::access_control_allow_origin], ORIGINS[3]);
    EXPECT_EQ((*granted)[http::field::access_control_allow_methods], "POST");
    EXPECT_EQ((*granted)[http::field::access_control_allow_headers], "content-type,x-custom");
    EXPECT_EQ((*granted)[http::field::access_control_allow_credentials], "true");
    EXPECT_EQ((*granted)["Access-Control-Allow-Private-Network"], "true");
    EXPECT_EQ((*granted)[http::field::vary], "Origin");

    // The private network header is an answer to a question, so it must be absent when the browser
    // did not ask.
    const auto without_pna = fetch("OPTIONS", "/health", {{"Origin", SITE}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(without_pna);
    EXPECT_EQ(without_pna->count("Access-Control-Allow-Private-Network"), 0u);

    const auto refused =
        fetch("OPTIONS", JOB, {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), 403);
    EXPECT_EQ(refused->count(http::field::access_control_allow_origin), 0u);
    // Neither the granted nor the refused preflights count as activity.
    EXPECT_TRUE(lines().empty());
}

TEST_F(ApiServerTest, JobAnswersWithItsIdAndARefusedBodyRunsNothing) {
    const auto done = fetch("POST", JOB, {{"Content-Type", "application/json"}}, job_body("abc"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result_int(), 200);
    EXPECT_EQ(done->body(), R"({"ok":true,"jobId":"abc"})");

    // The id is a number where text is needed. The JSON is well formed and the headers are right,
    // so the request passes the door and fails only when its fields are read.
    const auto refused = fetch("POST", JOB, {{"Origin", SITE}, {"Content-Type", "application/json"}},
                               R"({"youtubeUrl":"a","uploadUrl":"b","uploadToken":"c","jobId":7})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), 422);
    EXPECT_EQ((*refused)[http::field::access_control_allow_origin], SITE);
    EXPECT_TRUE(refused->keep_alive());  // its body was read whole
    // Still the one job from the first request.
    EXPECT_EQ(jobs_run_, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[07:00:00] Job abc... | Downloading: https://v.example/w",
                                                 "[07:00:00] Upload OK - Server processing job abc..."}))
        << "the refused body writes nothing";
}

// Every reason reaches the page with its row's status and name (the rows
// themselves are checked against docs/api.md), whatever bytes the detail holds.
TEST_F(ApiServerTest, EveryWayAJobEndsHasItsAnswerAndOneLineEvenWithInvalidUtf8) {
    for (const ReasonFacts& facts : all_reasons()) {
        // Refers to the `facts` of this turn of the loop, so it must be replaced before the next
        // turn ends its life, as each turn and the code after the loop do.
        job_ = [&](const DownloadRequest&, JobTicket&) -> JobDone {
            // The second argument goes to the page and the third to the activity log. The two
            // bytes are not valid UTF-8, and JSON cannot carry them as they are.
            throw JobFailure(facts.reason, "Server error 500: bad \xFF\xFE bytes", "ERROR: its line");
        };
        const std::size_t lines_before = lines().size();
        const auto res = fetch("POST", JOB, {{"Content-Type", "application/json"}}, job_body());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->result_int(), facts.status) << facts.name;
        // Each bad byte becomes one U+FFFD, which is the three bytes EF BF BD, so two bytes in
        // give six bytes out.
        EXPECT_EQ(res->body(),
                  std::string("{\"detail\":\"Server error 500: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\",\"reason\":\"") +
                      std::string(facts.name) + R"("})");
        const auto all = lines();
        // Compares just this turn's lines: the start of the job and its own failure line, with no
        // upload line.
        EXPECT_EQ(std::vector<std::string>(all.begin() + lines_before, all.end()),
                  (std::vector<std::string>{"[07:00:00] Job job-1... | Downloading: https://v.example/w",
                                            "[07:00:00] ERROR: its line"}));
    }

    // A fault of the job's own is answered, and leaves its trace in the log.
    job_ = [](const DownloadRequest&, JobTicket&) -> JobDone { throw std::runtime_error("disk on fire"); };
    // An ordinary exception has no reason of its own, so it becomes a 500 with the reason
    // "internal". Its text follows a colon in the answer and a dash in the log.
    const auto unshaped = fetch("POST", JOB, {{"Content-Type", "application/json"}}, job_body());
    ASSERT_TRUE(unshaped);
    EXPECT_EQ(unshaped->result_int(), 500);
    EXPECT_EQ(Json::parse(unshaped->body()).at("detail"), "Internal error: disk on fire");
    EXPECT_EQ(Json::parse(unshaped->body()).at("reason"), "internal");
    EXPECT_EQ(lines().back(), "[07:00:00] ERROR: Internal error - disk on fire");
}

// A request pipelined behind a job whose body is larger than a head may be
// waits for its turn and is answered.
TEST_F(ApiServerTest, ARequestPipelinedBehindAJobWithALargeBodyIsAnswered) {
    RawClient client(port_);
    // The token alone is 9,216 bytes, more than the 8 KiB allowed for a head. Both requests leave
    // in one send, so bytes of the second can be read together with the first one's body and must
    // not be lost or held against the head limit.
    client.send(
        request_text("POST", JOB, port_, {{"Content-Type", "application/json"}},
                     R"({"youtubeUrl":"https://v.example/w","uploadUrl":"https://u.example/up","uploadToken":")" +
                         std::string(std::size_t{9} * 1024, 't') + R"(","jobId":"big"})") +
        request_text("GET", "/health", port_));
    const auto job = client.answer();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->result_int(), 200);
    const auto health = client.answer();
    ASSERT_TRUE(health) << "the request behind the job got no answer";
    EXPECT_EQ(health->result_int(), 200);
}

// A stream of bytes a hostile or sloppy client sends on one connection, in
// segments, and the statuses that must come back before the listener closes.
struct HostileCase {
    std::string name;
    // Sent one by one, though the network may still join or split them, so the expected statuses
    // must hold however they arrive.
    std::vector<std::string> segments;
    std::vector<int> statuses;
    // True when the last answer must end the connection. Earlier answers in the same case still
    // keep it open.
    bool closes;
};

TEST_F(ApiServerTest, HostileByteStreamsNeverReachTheJob) {
    // A complete job request that the cases below send as the body of another. If the listener
    // took up reading inside a refused body, it would find this and answer it.
    const std::string hidden = job_request("hidden", "");
    // Returns only a head, whose Content-Length covers the hidden request. Each case adds those
    // bytes itself, in the same segment or in one of its own.
    const auto with_hidden_body = [&](const std::string& method, const std::string& target, const Headers& headers) {
        Headers all = headers;
        all.emplace_back("Content-Length", std::to_string(hidden.size()));
        return request_text(method, target, port_, all);
    };
    const Headers text_plain = {{"Origin", "https://evil.example"}, {"Content-Type", "text/plain"}};
    const std::string refused_head = with_hidden_body("POST", JOB, text_plain);
    // One segment in which the hidden request starts exactly at byte 4096.
    Headers padded = text_plain;
    padded.emplace_back("X-Pad", "");
    // Measured with an empty X-Pad already in place, so just its value is missing: a head of 300
    // bytes would get 3,796 more. The head must be shorter than 4096, or the unsigned subtraction
    // wraps round.
    const std::size_t pad = 4096 - with_hidden_body("POST", JOB, padded).size();
    padded.back().second = std::string(pad, 'p');
    const std::string aligned = with_hidden_body("POST", JOB, padded);

    const std::string health = request_text("GET", "/health", port_);
    const std::string chunked_head =
        request_text("POST", JOB, port_, {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}});
    std::string big_chunks;
    // Chunk sizes are hexadecimal: 10000 is 65,536 bytes. Twenty chunks make 1,310,720 bytes,
    // above the limit of 1,048,576, though no single chunk is.
    for (int i = 0; i < 20; ++i) big_chunks += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    const Headers preflight = {{"Origin", SITE}, {"Access-Control-Request-Method", "POST"}};
    // A preflight that claims a body of the given length, so the limit can be tried from both
    // sides without a job.
    const auto declaring = [&](const std::string& length) {
        Headers headers = preflight;
        headers.emplace_back("Content-Length", length);
        return request_text("OPTIONS", JOB, port_, headers);
    };
    const std::string chunked_health = request_text("GET", "/health", port_, {{"Transfer-Encoding", "chunked"}});
    // A head of 64 KiB in 256-byte segments: each may end just inside a field.
    Headers many_fields;
    // Two thousand fields of at least 13 bytes each, over 26,000 bytes in all, far past the 8 KiB
    // a head may have.
    for (int i = 0; i < 2000; ++i) many_fields.emplace_back("X-F" + std::to_string(i), "value");
    const std::string long_head = request_text("GET", "/health", port_, many_fields);
    std::vector<std::string> head_in_segments;
    // The last piece may be shorter, since substr stops at the end of the text.
    for (std::size_t at = 0; at < long_head.size(); at += 256) head_in_segments.push_back(long_head.substr(at, 256));
    // The same without its end: refused as it passes the limit, not when its
    // time runs out.
    std::vector<std::string> endless_head(head_in_segments);
    // Drops the final line break, so the empty line that ends a head never comes. The last segment
    // must hold at least those two bytes.
    endless_head.back().resize(endless_head.back().size() - 2);

    // 400 stands for framing that cannot be read in one way only, such as a length together with
    // chunks, where two readers could disagree on where the body ends. 413 is for a body over the
    // limit, judged by its declared length where there is one, and 431 for a head over its limit.
    // Rows that do not close show the other side: a body that is read whole or skipped leaves the
    // next request in its place.
    const HostileCase cases[] = {
        {"foreign origin, body apart", {refused_head, hidden}, {403}, true},
        {"foreign origin, hidden at 4096", {aligned + hidden}, {403}, true},
        {"rebound host",
         {with_hidden_body("POST", JOB, {{"Host", "evil.example"}, {"Content-Type", "application/json"}}), hidden},
         {403},
         true},
        {"not JSON", {with_hidden_body("POST", JOB, {{"Content-Type", "text/plain"}}) + hidden}, {415}, true},
        {"unknown path", {with_hidden_body("POST", "/upload", {}) + hidden}, {404}, true},
        {"wrong method", {with_hidden_body("PUT", JOB, {}) + hidden}, {405}, true},
        {"a GET's body is a body", {with_hidden_body("GET", "/health", {}) + hidden + health}, {200, 200}, false},
        {"pipelined checks in order", {health + health + health}, {200, 200, 200}, false},
        {"declared length over the limit",
         {request_text("POST", JOB, port_, {{"Content-Type", "application/json"}, {"Content-Length", "10000000000"}})},
         {413},
         true},
        {"chunked body over the limit", {chunked_head, big_chunks, "0\r\n\r\n" + hidden}, {413}, true},
        {"head over 8 KiB", {request_text("GET", "/health", port_, {{"X-Big", std::string(9000, 'b')}})}, {431}, true},
        {"ten thousand headers",
         {[&] {
             // Built in a lambda that is called on the spot, because a row of the table needs a
             // single expression.
             Headers many;
             for (int i = 0; i < 10000; ++i) many.emplace_back("X-" + std::to_string(i), "v");
             return request_text("GET", "/health", port_, many);
         }()},
         {431},
         true},
        {"length and chunked",
         {request_text(
              "POST", JOB, port_,
              {{"Content-Type", "application/json"}, {"Content-Length", "4"}, {"Transfer-Encoding", "chunked"}}) +
          "0\r\n\r\n" + hidden},
         {400},
         true},
        {"two lengths",
         {request_text("POST", JOB, port_,
                       {{"Content-Type", "application/json"}, {"Content-Length", "4"}, {"Content-Length", "5"}}) +
          "{}   " + hidden},
         {400},
         true},
        {"a length that is no number",
         {request_text("POST", JOB, port_, {{"Content-Type", "application/json"}, {"Content-Length", "abc"}}) + hidden},
         {400},
         true},
        {"gzip transfer coding",
         {request_text("POST", JOB, port_, {{"Content-Type", "application/json"}, {"Transfer-Encoding", "gzip"}}) +
          hidden},
         {400},
         true},
        {"chunked twice",
         {request_text("POST", JOB, port_,
                       {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked, chunked"}}) +
          hidden},
         {400},
         true},
        {"TLS instead of HTTP", {"\x16\x03\x01\x02\xfc\x03\x03\n\n" + hidden}, {400}, true},
        {"preflight declaring 4e18 bytes", {declaring("4000000000000000000") + hidden}, {413}, true},
        {"preflight declaring 1.5 GB", {declaring("1500000000"), std::string(100000, ' ')}, {413}, true},
        // The limit itself is a body that may come; one byte past it is not.
        {"preflight declaring the limit",
         {declaring("1048576") + std::string(1048576, ' ') + health},
         {204, 200},
         false},
        {"preflight declaring one byte past it", {declaring("1048577") + hidden}, {413}, true},
        // No Origin, no preflight: OPTIONS is then a method no route has.
        {"preflight without an Origin",
         {request_text("OPTIONS", JOB, port_, {{"Access-Control-Request-Method", "POST"}}) + hidden},
         {405},
         true},
        {"a chunk extension without end", {chunked_head, "1;a=" + std::string(100000, 'a')}, {400}, true},
        {"a trailer line without end", {chunked_head, "2\r\n{}\r\n0\r\nX-T: " + std::string(100000, 'a')}, {400}, true},
        {"the same on a health check", {chunked_health, "1;a=" + std::string(100000, 'a')}, {400}, true},
        {"an Origin in a trailer",
         {chunked_head + "2\r\n{}\r\n0\r\nOrigin: https://evil.example\r\n\r\n" + health},
         {400},
         true},
        {"a Host in a trailer", {chunked_head + "2\r\n{}\r\n0\r\nHost: evil.example\r\n\r\n"}, {400}, true},
        {"a head of 64 KiB, 256 bytes at a time", head_in_segments, {431}, true},
        {"a head that never ends, 256 bytes at a time", endless_head, {431}, true},
        {"empty lines before a request", {"\r\n\n" + health, "\r", "\n" + health}, {200, 200}, false},
        {"too many empty lines", {"\r\n\r\n\r\n\r\n\r\n" + health}, {400}, true},
    };

    for (const auto& c : cases) {
        const std::size_t diagnostics_before = diagnostics().size();
        RawClient client(port_);
        for (const auto& segment : c.segments) {
            client.send(segment);
            // Gives the server's thread a chance to read this segment by itself; it is no
            // guarantee.
            std::this_thread::yield();
        }
        // By reference, so that the address below can tell whether this is the last status of the
        // case.
        for (const int& status : c.statuses) {
            const auto answer = client.answer();
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(answer->result_int(), status) << c.name;
            EXPECT_EQ((*answer)[http::field::vary], "Origin") << c.name;
            // For {200, 200} that stays open, both answers keep the connection. In a closing case
            // only the last one may announce the end.
            EXPECT_EQ(answer->keep_alive(), !c.closes || &status != &c.statuses.back()) << c.name;
        }
        if (c.closes) {
            // The last answer says the connection ends, and nothing follows it.
            client.finish_sending();
            EXPECT_TRUE(client.closed_by_peer()) << c.name;
            // A hidden request that was read as one would have left its own answer here.
            EXPECT_TRUE(client.received().empty()) << c.name << ": more came after the refusal";
        }
        // Zero through the whole loop, since no case sends a job that may run.
        EXPECT_EQ(jobs_run_, 0) << c.name;
        // Each refusal left a trace where a developer can find it.
        if (c.closes) {
            EXPECT_GT(diagnostics().size(), diagnostics_before) << c.name;
        }
    }
    // None of it reached the activity log, and the listener serves on.
    for (const auto& line : lines()) EXPECT_EQ(line, "[07:00:00] Health check - OK");
    // A new connection, to show that the refusals above harmed no one but their senders.
    const auto after = fetch("GET", "/health");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result_int(), 200);
}

TEST_F(ApiServerTest, ARefusalSaysWhyOnTheDiagnosticsWithTheOffendingValueEscaped) {
    // The value holds a quote and the three characters %00, not a null byte. The quote is written
    // as \x22, so it cannot end the quoted value early, and the percent sign stays as it was.
    ASSERT_TRUE(fetch("GET", "/health", {{"Origin", "https://evil.example\"%00"}}));
    ASSERT_EQ(diagnostics().size(), 1u);
    EXPECT_EQ(diagnostics()[0], R"(refused 403: Origin not allowed: Origin "https://evil.example\x22%00")");
}

TEST_F(ApiServerTest, ContinueComesOnlyAfterTheDoorLetsTheRequestIn) {
    const std::string body = job_body("cont");
    RawClient let_in(port_);
    // Sends the head alone. The body's length is declared, but the client holds the body back
    // until it is told to go on.
    let_in.send(request_text("POST", JOB, port_,
                             {{"Content-Type", "application/json"},
                              {"Expect", "100-continue"},
                              {"Content-Length", std::to_string(body.size())}}));
    const auto go_on = let_in.answer();
    ASSERT_TRUE(go_on);
    // The interim answer arrives first on the same connection; the real one follows once the body
    // is sent.
    EXPECT_EQ(go_on->result_int(), 100);
    let_in.send(body);
    const auto done = let_in.answer();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result_int(), 200);

    RawClient refused(port_);
    refused.send(request_text("POST", JOB, port_,
                              {{"Origin", "https://evil.example"},
                               {"Content-Type", "application/json"},
                               {"Expect", "100-continue"},
                               {"Content-Length", std::to_string(body.size())}}));
    const auto answer = refused.answer();
    ASSERT_TRUE(answer);
    // The first thing to come back is the refusal, with no 100 before it, so the client never
    // sends the body.
    EXPECT_EQ(answer->result_int(), 403);
    EXPECT_EQ(jobs_run_, 1);
}

TEST_F(ApiServerTest, DuringAJobChecksWaitButTheDoorAnswersAtOnce) {
    std::promise<void> job_started;
    std::promise<void> release_job;
    auto released = release_job.get_future().share();
    // Marks its start, waits, and then logs a line of its own, which shows further down that the
    // job ended before the health check ran. The promise can be set just once, so this test may
    // run only one job.
    job_ = [&](const DownloadRequest& request, JobTicket&) {
        job_started.set_value();
        released.wait();
        activity_.log("job done");
        return JobDone{request.jobId};
    };

    auto job_answer = std::async(std::launch::async, [this] {
        return fetch("POST", JOB, {{"Content-Type", "application/json"}}, job_body());
    });
    // Without this wait the health check could reach the server first and be answered at once.
    job_started.get_future().wait();
    // On its own thread, because fetch returns only with the answer, and that cannot come yet.
    auto health_answer = std::async(std::launch::async, [this] { return fetch("GET", "/health"); });
    // The network thread is free: a refusal needs no handler and comes at once.
    const auto refused = fetch("GET", "/health", {{"Origin", "https://evil.example"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), 403);
    // A timeout is the result wanted here: after 200 ms the check is still waiting behind the job.
    EXPECT_EQ(health_answer.wait_for(200ms), std::future_status::timeout);
    // Must come before the two get() calls below, which would otherwise wait for a job that never
    // ends.
    release_job.set_value();

    const auto job = job_answer.get();
    const auto health = health_answer.get();
    ASSERT_TRUE(job);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->result_int(), 200);
    // The order is the proof: the health check's line comes after both the job's own line and the
    // upload line.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[07:00:00] Job job-1... | Downloading: https://v.example/w", "[07:00:00] job done",
                           "[07:00:00] Upload OK - Server processing job job-1...", "[07:00:00] Health check - OK"}));
}

TEST_F(ApiServerTest, TheBridgeIsLockedDownAndServedAtOnceEvenDuringAJob) {
    std::promise<void> job_started;
    std::promise<void> release_job;
    // The future is shared because a std::function has to be copyable, which a plain future is
    // not.
    job_ = [&, released = release_job.get_future().share()](const DownloadRequest& request, JobTicket&) {
        job_started.set_value();
        released.wait();
        return JobDone{request.jobId};
    };
    auto job_answer = std::async(std::launch::async, [this] {
        return fetch("POST", JOB, {{"Content-Type", "application/json"}}, job_body());
    });
    job_started.get_future().wait();
    // Counted once the job is at work, so its download line is already included and any growth
    // would come from the bridge.
    const std::size_t lines_before = lines().size();

    const std::pair<const char*, const char*> files[] = {
        {"/bridge", "text/html; charset=utf-8"},
        {"/bridge.js", "text/javascript; charset=utf-8"},
        {"/bridge.css", "text/css; charset=utf-8"},
    };
    for (const auto& [path, type] : files) {
        const auto res = fetch("GET", path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->result_int(), 200) << path;
        EXPECT_EQ((*res)[http::field::content_type], type) << path;
        const std::string policy((*res)["Content-Security-Policy"]);
        // Looks for each rule by itself, so the policy may order its rules freely or add others.
        for (const char* rule :
             {"default-src 'none'", "script-src 'self'", "connect-src 'self'", "frame-ancestors 'none'"}) {
            EXPECT_NE(policy.find(rule), std::string::npos) << path << ": " << rule;
        }
        // Covers both unsafe-inline and unsafe-eval, wherever in the policy they might stand.
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << path;
        EXPECT_EQ((*res)[http::field::x_frame_options], "DENY") << path;
        EXPECT_EQ((*res)["Referrer-Policy"], "no-referrer") << path;
        EXPECT_EQ((*res)[http::field::cache_control], "no-store") << path;
        EXPECT_EQ((*res)["X-Content-Type-Options"], "nosniff") << path;
        EXPECT_FALSE(res->body().empty()) << path;
    }

    // The page names the helper, and the origins it may relay for, as an
    // attribute that no origin's text can break out of.
    const auto page = fetch("GET", "/bridge");
    ASSERT_TRUE(page);
    // Builds the expected attribute as the page should hold it: the JSON list with each quote
    // written as an entity. The search goes on from the replaced spot, and since the entity
    // contains no quote, the loop moves forward and ends.
    std::string origins = nlohmann::json(ORIGINS).dump();
    for (auto at = origins.find('"'); at != std::string::npos; at = origins.find('"', at))
        origins.replace(at, 1, "&quot;");
    const std::string origins_attribute = "data-origins=\"" + origins + "\"";
    EXPECT_NE(page->body().find(origins_attribute), std::string::npos) << page->body();
    EXPECT_NE(page->body().find(std::string("<title>") + APP_TITLE + "</title>"), std::string::npos);
    EXPECT_NE(page->body().find(std::string("v") + VERSION), std::string::npos);
    // Two opening braces would be a placeholder that was not filled in.
    EXPECT_EQ(page->body().find("{{"), std::string::npos);

    EXPECT_EQ(lines().size(), lines_before) << "the bridge writes no activity line";
    release_job.set_value();
    ASSERT_TRUE(job_answer.get());
}

// Each byte that is not unreserved as %XX, as encodeURIComponent does.
std::string percent_encoded(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because bytes above 127 could otherwise be negative, which isalnum does not accept
    // and which would give a negative index into the digits.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // High half first: the byte C3 becomes %C3, so a two-byte UTF-8 letter takes six
            // characters.
            out += {'%', HEX[c >> 4], HEX[c & 15]};
        }
    }
    return out;
}

TEST_F(ApiServerTest, AJobThatWaitsForTheHelpersToolSaysWhichAndHowFar) {
    std::promise<void> release_job;
    auto released = release_job.get_future().share();
    std::atomic<bool> preparing = false;
    job_ = [&](const DownloadRequest& request, JobTicket& ticket) {
        ticket.begin_preparing("yt-dlp");
        // 12 MiB of 30 MiB, which are the 12582912 and 31457280 expected in the answer.
        ticket.report_preparing("yt-dlp", std::uint64_t{12} * 1024 * 1024, std::uint64_t{30} * 1024 * 1024);
        // Set after the report, so once the test sees it the numbers are on the board.
        preparing = true;
        released.wait();
        return JobDone{request.jobId};
    };
    RawClient page(port_);
    page.send(job_request("first"));
    ASSERT_TRUE(eventually([&] { return preparing.load(); }));
    const auto progress = fetch("GET", "/api/jobs/first");
    ASSERT_TRUE(progress);
    // The tool is named in this state; the downloading job in the next test has no such key.
    EXPECT_EQ(progress->body(),
              R"({"jobId":"first","state":"preparing","doneBytes":12582912,"totalBytes":31457280,"tool":"yt-dlp"})");
    release_job.set_value();
    ASSERT_TRUE(page.answer());
}

TEST_F(ApiServerTest, JobProgressIsAnsweredAtOnceForTheFirstJobOfAnId) {
    std::promise<void> release_job;
    auto released = release_job.get_future().share();
    std::atomic<bool> running = false;
    job_ = [&](const DownloadRequest& request, JobTicket& ticket) {
        ticket.report(1536, 3072);
        running = true;
        released.wait();
        return JobDone{request.jobId};
    };
    // Ids that strain a path or a log line: empty, very long, with a slash, a percent sign, line
    // breaks, letters outside ASCII and the signs of a query. Encoded, "a/b" becomes a%2Fb and
    // stays one segment, which the listener must decode only after it has split the path.
    const std::vector<std::string> ids = {
        "", std::string(300, 'x'), "a/b", "50%", "cr\r\nlf", "para\u2029graph", "caf\u00e9 ?#&+="};
    std::vector<std::unique_ptr<RawClient>> pages;
    // Only sends the request; the answer is read near the end, since the job behind it is held.
    const auto post = [&](const std::string& id) {
        pages.push_back(std::make_unique<RawClient>(port_));
        pages.back()->send(job_request(id));
    };
    post("dup");
    // The first "dup" must be at work before the second is sent, or it would not be clear which of
    // them the progress belongs to.
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    post("dup");  // a second job of the same id, waiting behind the first
    for (const auto& id : ids) post(id);
    // Sending does not wait for the listener to read, so this asks until the last id posted is on
    // the board.
    ASSERT_TRUE(
        eventually([&] { return fetch("GET", "/api/jobs/" + percent_encoded(ids.back()))->result_int() == 200; }));

    auto health = std::async(std::launch::async, [this] { return fetch("GET", "/health"); });
    const auto first = fetch("GET", "/api/jobs/dup", {{"Origin", SITE}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->result_int(), 200);
    // The numbers are those of the running job. The second one with this id is still queued and
    // would show 0 and null.
    EXPECT_EQ(first->body(), R"({"jobId":"dup","state":"downloading","doneBytes":1536,"totalBytes":3072})");
    EXPECT_EQ((*first)[http::field::access_control_allow_origin], SITE);
    EXPECT_EQ((*first)[http::field::vary], "Origin");
    for (const auto& id : ids) {
        const auto waiting = fetch("GET", "/api/jobs/" + percent_encoded(id));
        ASSERT_TRUE(waiting) << id;
        ASSERT_EQ(waiting->result_int(), 200) << id;
        // A waiting job has no known size yet, so its total is null, not 0. The id must come back
        // exactly as it was posted.
        EXPECT_EQ(Json::parse(waiting->body()),
                  (Json{{"jobId", id}, {"state", "queued"}, {"doneBytes", 0}, {"totalBytes", nullptr}}))
            << id;
    }
    EXPECT_EQ(health.wait_for(100ms), std::future_status::timeout) << "a health check waits behind the job";

    // A future once set stays ready, so the queued jobs, which run the same code, pass through it
    // without waiting.
    release_job.set_value();
    for (auto& page : pages) {
        // Each page has its own connection, so reading them one after another cannot mix up their
        // answers.
        const auto answer = page->answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
    }
    // A job is off the board before its answer goes out.
    for (const auto& id : ids) {
        const auto gone = fetch("GET", "/api/jobs/" + percent_encoded(id));
        ASSERT_TRUE(gone);
        // Asked right after the answers were read, with no retry, so a job removed late would show
        // up here.
        EXPECT_EQ(gone->result_int(), 404);
        EXPECT_EQ(gone->body(), R"({"detail":"No such job"})");
    }
    ASSERT_TRUE(health.get());
    for (const auto& line : lines()) {
        EXPECT_TRUE(line == "[07:00:00] Health check - OK" || line.find("| Downloading: ") != std::string::npos ||
                    line.find("Upload OK") != std::string::npos)
            << "progress is not logged: " << line;
    }
}

TEST_F(ApiServerTest, ARequestPipelinedBehindAJobIsKeptAndAnsweredAfterIt) {
    std::promise<void> release_job;
    auto released = release_job.get_future().share();
    job_ = [&](const DownloadRequest& request, JobTicket&) {
        released.wait();
        return JobDone{request.jobId};
    };
    RawClient page(port_);
    page.send(job_request("first"));
    // Sent while the job runs, in small pieces.
    const std::string next = job_request("second") + request_text("GET", "/health", port_);
    for (std::size_t at = 0; at < next.size(); at += 7) {
        // Seven bytes at a time, so names, values and the border between the requests get split;
        // the last piece is just what is left.
        page.send(std::string_view(next).substr(at, 7));
        std::this_thread::sleep_for(1ms);
    }
    // The first job must still be on the board once the pieces are sent, which shows that they
    // came while it was at work.
    ASSERT_TRUE(eventually([&] { return fetch("GET", "/api/jobs/first")->result_int() == 200; }));
    release_job.set_value();
    // Answers on one connection must come in the order of the requests, whatever each one costs.
    const std::vector<std::string> expected = {
        R"({"ok":true,"jobId":"first"})", R"({"ok":true,"jobId":"second"})",
        std::string(R"({"ok":true,"service":")") + SERVICE + R"(","version":")" + VERSION + R"("})"};
    for (const auto& body : expected) {
        const auto answer = page.answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body(), body);
    }
}

TEST_F(ApiServerTest, ThousandsOfIdleAndDrippingClientsLeaveHealthAnswering) {
    // Both ends of each connection live in this process, so 1,100 clients take about 2,200
    // descriptors.
    ASSERT_GE(raise_open_files_limit(), 4096) << "this test needs descriptors for 2,200 sockets";
    std::vector<std::unique_ptr<RawClient>> idle;
    idle.reserve(1000);
    // These connect and send nothing at all.
    for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<RawClient>(port_));
    std::vector<std::unique_ptr<RawClient>> dripping;
    for (int i = 0; i < 100; ++i) {
        dripping.push_back(std::make_unique<RawClient>(port_));
        // A request line and a host but no empty line after them, so the listener has to go on
        // waiting for the rest.
        dripping.back()->send("GET /health HTTP/1.1\r\nHost: " + host() + "\r\n");
    }
    for (int round = 0; round < 3; ++round) {
        // One more header from each of them keeps their heads growing while a new client asks for
        // its answer.
        for (auto& client : dripping) client->send("X-Drip: " + std::to_string(round) + "\r\n");
        const auto res = fetch("GET", "/health");
        ASSERT_TRUE(res) << "round " << round;
        EXPECT_EQ(res->result_int(), 200);
    }
    // The dripping clients still hold their place and get their answers.
    for (auto& client : dripping) client->send("\r\n");
    for (auto& client : dripping) {
        const auto res = client->answer();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->result_int(), 200);
    }
}

TEST(ApiServerBind, ABusyPortIsAnOperatingSystemErrorSayingSo) {
    ActivityLog activity([] { return std::tm{}; });
    const ApiIdentity identity{"s", "v", {}, "t"};
    JobBoard board(activity);
    ApiServer first(activity, board, nullptr, identity);
    // Binding alone takes the port, so neither server has to serve here.
    const int port = first.bind("127.0.0.1", 0);

    ApiServer second(activity, board, nullptr, identity);
    try {
        second.bind("127.0.0.1", port);
        // Reached only when the second bind did not throw.
        FAIL() << "a second listener bound the same port";
    } catch (const std::system_error& e) {
        // The code is what counts: the window's message for a busy port is chosen by it, and the
        // words differ with the system's language.
        EXPECT_EQ(e.code(), std::errc::address_in_use) << e.what();
    }
}

// The same listener with short time limits and room for four connections.
class ApiServerLimitsTest : public ApiServerTest {
protected:
    // The limits have to go through the base class, whose constructor already builds the server
    // with them.
    ApiServerLimitsTest() : ApiServerTest(short_limits()) {}
    static ListenerLimits short_limits() {
        // Starts from the defaults, so what is not set here, the diagnostic limit included, keeps
        // its ordinary value.
        ListenerLimits limits;
        limits.request_time = 1s;
        limits.idle_time = 1s;
        limits.max_connections = 4;
        return limits;
    }
};

TEST_F(ApiServerLimitsTest, AHeadThatNeverEndsAndAnIdleConnectionAreClosed) {
    RawClient slow(port_);
    // The head lacks its closing empty line, so this connection falls under the time for a
    // request.
    slow.send("GET /health HTTP/1.1\r\nHost: " + host() + "\r\n");
    RawClient kept_alive(port_);
    kept_alive.send(request_text("GET", "/health", port_));
    // Once answered, this connection is idle and falls under the idle time instead.
    ASSERT_TRUE(kept_alive.answer());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow.closed_by_peer(5s));
    EXPECT_TRUE(kept_alive.closed_by_peer(5s));
    // Both limits are one second and run side by side, so the two waits together should end well
    // before four.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST_F(ApiServerLimitsTest, ARefusedConnectionIsNeverTakenForAnIdleOne) {
    RawClient refused(port_);
    refused.send(request_text("GET", "/health", port_, {{"Origin", "https://evil.example"}}));
    // Refused and answered, but still counted among the four connections.
    ASSERT_TRUE(refused.answer());  // and the listener lingers on it a while
    std::vector<std::unique_ptr<RawClient>> idle;
    // Three idle ones and the refused one fill all four places. Waiting for each answer fixes
    // their order of age.
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(port_));
        idle.back()->send(request_text("GET", "/health", port_));
        ASSERT_TRUE(idle.back()->answer());
    }
    // The fifth connection needs a place, and an idle one must give way, not the refused one,
    // although that is older.
    const auto res = fetch("GET", "/health");
    ASSERT_TRUE(res);
    // The room came from the oldest idle connection, well before its idle time.
    EXPECT_TRUE(idle[0]->closed_by_peer(500ms));
}

TEST_F(ApiServerLimitsTest, WhenFullTheOldestIdleConnectionMakesRoom) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(port_));
        idle.back()->send(request_text("GET", "/health", port_));
        ASSERT_TRUE(idle.back()->answer());  // served, so surely accepted, in this order
    }
    // The four above fill the listener, so this one gets in only if another is closed for it.
    const auto res = fetch("GET", "/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result_int(), 200);
    EXPECT_TRUE(idle[0]->closed_by_peer(1s));
    // The two newest must have been left alone and still answer on their old connections.
    for (int i = 2; i < 4; ++i) {
        idle[i]->send(request_text("GET", "/health", port_));
        const auto again = idle[i]->answer();
        ASSERT_TRUE(again) << i;
        EXPECT_EQ(again->result_int(), 200);
    }
}

}  // namespace
}  // namespace kaldri

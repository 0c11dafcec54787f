#include "http_listener.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "raw_http.h"

namespace kaldri {
namespace {

// A listener with routes of the test's own, serving on its own thread.
class HttpListenerTest : public testing::Test {
protected:
    void SetUp() override {
        port_ = listener_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { listener_.serve(); });
    }
    void TearDown() override {
        listener_.stop();
        thread_.join();
    }
    std::vector<std::string> diagnostics() {
        const std::lock_guard lock(mutex_);
        return diagnostics_;
    }

    RouteTable routes_ = {
        {.method = http::verb::get, .path = "/ok", .json_body = false, .turn = Turn::in_turn,
         .handle = [](const Request&) { return json_response(http::status::ok, {{"ok", true}}); },
         .segment = false,
         .admit = {}},
        // An answer that cannot be written: 204 may have no body, and Beast
        // throws when it is prepared, on the network thread.
        {.method = http::verb::get, .path = "/unwritable", .json_body = false, .turn = Turn::in_turn,
         .handle =
             [](const Request&) {
                 Response response{http::status::no_content, 11};
                 response.body() = "a body 204 may not have";
                 return response;
             },
         .segment = false,
         .admit = {}},
    };
    std::mutex mutex_;
    std::vector<std::string> diagnostics_;
    HttpListener listener_{routes_, {}, [this](const std::string& line) {
                               const std::lock_guard lock(mutex_);
                               diagnostics_.push_back(line);
                           }};
    int port_ = 0;
    std::thread thread_;
};

TEST_F(HttpListenerTest, WhatOneConnectionThrowsEndsThatConnectionAlone) {
    for (int round = 0; round < 3; ++round) {
        RawClient broken(port_);
        broken.send(request_text("GET", "/unwritable", port_));
        EXPECT_FALSE(broken.answer(2s)) << round;
        EXPECT_TRUE(broken.closed_by_peer(2s)) << round;

        const auto next = fetch(port_, "GET", "/ok");
        ASSERT_TRUE(next) << round;
        EXPECT_EQ(next->result_int(), 200);
    }
    ASSERT_FALSE(diagnostics().empty());
    EXPECT_NE(diagnostics().front().find("closed a connection after an unexpected error"), std::string::npos)
        << diagnostics().front();
}

TEST(DiagnosticsLimiter, AFloodPassesAFewLinesASecondThenSaysHowManyWereLeftOut) {
    std::vector<std::string> out;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    DiagnosticsLimiter limit([&out](const std::string& line) { out.push_back(line); }, 3, [&now] { return now; });

    for (int i = 0; i < 1000; ++i) limit("refused " + std::to_string(i));
    EXPECT_EQ(out, (std::vector<std::string>{"refused 0", "refused 1", "refused 2"}));

    now += std::chrono::milliseconds(999);
    limit("still the same second");
    EXPECT_EQ(out.size(), 3u);

    now += std::chrono::milliseconds(1);
    limit("the next second");
    EXPECT_EQ(out, (std::vector<std::string>{"refused 0", "refused 1", "refused 2",
                                             "998 more lines like these were left out", "the next second"}));
}

}  // namespace
}  // namespace kaldri

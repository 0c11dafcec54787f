#include "http_listener.h"

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/beast/core/buffers_to_string.hpp>

#include "eventually.h"
#include "long_request_watch.h"
#include "raw_http.h"

namespace kaldri {
namespace {

// A listener with routes of the test's own, serving on its own thread.
class HttpListenerTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, which `bind` returns. Binding happens here and not
    // on the new thread, so `port_` is set before a test body uses it.
    void SetUp() override {
        port_ = listener_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { listener_.serve(); });
    }
    // `serve` occupies the thread until the listener is stopped, so `join` before `stop` would
    // wait for ever.
    void TearDown() override {
        listener_.stop();
        thread_.join();
    }
    // Returns a copy made under the lock, because the listener's sink may append a line from the
    // serving thread while a test is looking.
    std::vector<std::string> diagnostics() {
        const std::lock_guard lock(mutex_);
        return diagnostics_;
    }

    RouteTable routes_ = {
        {.method = http::verb::get,
         .path = "/ok",
         .json_body = false,
         .turn = Turn::in_turn,
         .handle =
             [](const Request&) {
                 return json_response(http::status::ok, {{"ok", true}});
             },
         .segment = false,
         .admit = {}},
        // An answer that cannot be written: 204 may have no body, and Beast
        // throws when it is prepared, on the network thread.
        {.method = http::verb::get,
         .path = "/unwritable",
         .json_body = false,
         .turn = Turn::in_turn,
         .handle =
             [](const Request&) {
                 Response response{http::status::no_content, 11};
                 response.body() = "a body 204 may not have";
                 return response;
             },
         .segment = false,
         .admit = {}},
        {.method = http::verb::get,
         .path = "/fault",
         .json_body = false,
         .turn = Turn::in_turn,
         .handle = [](const Request&) -> Response { throw std::runtime_error("disk on fire"); },
         .segment = false,
         .admit = {}},
    };
    // Guards `diagnostics_`. Both stand before `listener_` so that they outlive it: its sink locks
    // the one and appends to the other.
    std::mutex mutex_;
    std::vector<std::string> diagnostics_;
    HttpListener listener_{routes_, {}, [this](const std::string& line) {
                               const std::lock_guard lock(mutex_);
                               diagnostics_.push_back(line);
                           }};
    int port_ = 0;
    std::thread thread_;
};

// Three rounds show that the listener survives the failure repeatedly and not just once. In each,
// the broken client gets no answer and sees its connection closed, and a fresh client is then
// served by the same thread.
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
    // Reads the first line recorded; the check above it is fatal because `front` on an empty
    // vector is undefined.
    EXPECT_NE(diagnostics().front().find("closed a connection after an unexpected error"), std::string::npos)
        << diagnostics().front();
}

// A route's own fault is answered 500 with the reason every failure has, and
// leaves its trace.
TEST_F(HttpListenerTest, ARoutesFaultIsAnsweredWithItsReason) {
    const auto answer = fetch(port_, "GET", "/fault");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 500);
    EXPECT_EQ(answer->body(), R"({"detail":"Internal error: disk on fire","reason":"internal"})");
    ASSERT_FALSE(diagnostics().empty());
    EXPECT_EQ(diagnostics().back(), R"(internal error answered 500: "disk on fire")");
}

// A long route that holds the handler thread until the test lets it go, and
// says whether its peer left; a quick route in turn behind it that counts
// its runs; one at once.
class LongWaitTest : public testing::Test {
protected:
    // The work behind `/long`. `run` reports that it has started, then blocks until `release`; the
    // wait gives up `mutex_` meanwhile, so the test thread can take it. It refers to the fixture,
    // which therefore has to outlive every piece of work.
    struct Held : LongWork {
        explicit Held(LongWaitTest& test) : test(test) {}
        Response run() override {
            std::unique_lock lock(test.mutex_);
            test.running_ = true;
            test.changed_.notify_all();
            test.changed_.wait(lock, [&] { return test.released_; });
            return json_response(http::status::ok, {{"held", true}});
        }
        // Just records the call and does not wake `run`: the handler stays occupied until the test
        // calls `release`, even after the peer has gone. The flag is atomic because no lock is
        // held here.
        void abandon() override { test.abandoned_ = true; }
        LongWaitTest& test;
    };

    void SetUp() override {
        port_ = listener_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { listener_.serve(); });
    }
    // Releasing comes first because a failed assertion can leave `run` blocked, and the join below
    // would then hang the whole test program.
    void TearDown() override {
        release();
        listener_.stop();
        thread_.join();
    }
    // The flag is set under the lock so that a `run` between its check and its wait cannot miss
    // the wake-up. It is not cleared again, so a later `/long` passes straight through.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // Returns once `run` holds the handler thread. From then on a request that waits its turn
    // stays queued until `release`.
    void wait_running() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return running_; }));
    }
    // Counts this process's open descriptors. The listener lives in the same process, so a
    // connection it still holds is included. The directory being read adds one of its own, equally
    // in every count, which cancels out when two counts are compared.
    static std::size_t open_descriptors() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/dev/fd")) ++count;
        return count;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;   // guarded by mutex_
    bool released_ = false;  // guarded by mutex_
    std::atomic<bool> abandoned_ = false;
    std::atomic<int> quick_runs_ = 0;
    RouteTable routes_ = {
        {.method = http::verb::get,
         .path = "/long",
         .json_body = false,
         .turn = Turn::on_handler_thread,
         .handle = {},
         .segment = false,
         .admit = [this](const Request&) { return std::make_shared<Held>(*this); }},
        {.method = http::verb::get,
         .path = "/health",
         .json_body = false,
         .turn = Turn::in_turn,
         .handle =
             [this](const Request&) {
                 ++quick_runs_;
                 return json_response(http::status::ok, {{"ok", true}});
             },
         .segment = false,
         .admit = {}},
        {.method = http::verb::get,
         .path = "/now",
         .json_body = false,
         .turn = Turn::at_once,
         .handle =
             [](const Request&) {
                 return json_response(http::status::ok, {{"now", true}});
             },
         .segment = false,
         .admit = {}},
    };
    ListenerLimits limits_{.max_connections = 64, .max_waiting_in_turn = 8};
    static constexpr const char* PAGE = "https://page.example";
    HttpListener listener_{routes_, {PAGE}, [](const std::string&) {}, limits_};
    int port_ = 0;
    std::thread thread_;
};

// With the handler held by a job, 128 checks are sent and abandoned. The listener has to let go of
// them while the job is still running, not when their turn would have come, and a client that
// stays must still be answered.
TEST_F(LongWaitTest, ChecksAbandonedBehindAJobAreDroppedAndFreeTheirConnections) {
    RawClient job(port_);
    job.send(request_text("GET", "/long", port_));
    wait_running();
    // Taken once the job is running, so its connection is already part of the baseline.
    const std::size_t before = open_descriptors();
    // Twice the connections the listener keeps, each sent a check and closed,
    // as a page's poll that times out does.
    for (int i = 0; i < 128; ++i) {
        RawClient poll(port_);
        poll.send(request_text("GET", "/health", port_));
        poll.close_now();
    }
    // The kernel hands over connections in the order they came, so once a
    // quick call is answered every poll above has been accepted and the count
    // below can only fall. While the polls still fill the room it may be
    // refused; the dropped polls make room.
    EXPECT_TRUE(eventually([&] {
        const auto now = fetch(port_, "GET", "/now");
        return now && now->result_int() == 200;
    }));
    // Allows two descriptors above the baseline; polls that were kept would push the count far
    // beyond that.
    EXPECT_TRUE(eventually([&] { return open_descriptors() <= before + 2; }))
        << open_descriptors() << " descriptors open, " << before << " before";
    // Sent before the release, so this check queues behind the job as the abandoned ones did.
    RawClient waiting(port_);
    waiting.send(request_text("GET", "/health", port_));

    release();
    const auto job_answer = job.answer();
    ASSERT_TRUE(job_answer);
    EXPECT_EQ(job_answer->result_int(), 200);
    const auto waited = waiting.answer();
    ASSERT_TRUE(waited) << "a live client still gets its turn";
    EXPECT_EQ(waited->result_int(), 200);
    // 129 checks were sent in all; the one run counted belongs to `waiting`.
    EXPECT_EQ(quick_runs_.load(), 1) << "the abandoned checks never ran";
}

// Quick requests that wait behind a job are bounded, as waiting jobs are:
// past the bound each is refused at once and its connection closed, so that
// a flood of checks never takes the connections a progress call needs. The
// page can read the refusal.
TEST_F(LongWaitTest, QuickRequestsWaitingBehindAJobAreBounded) {
    RawClient job(port_);
    job.send(request_text("GET", "/long", port_));
    wait_running();
    std::vector<std::unique_ptr<RawClient>> checks;
    for (int i = 0; i < 12; ++i) {
        checks.push_back(std::make_unique<RawClient>(port_));
        checks.back()->send(request_text("GET", "/health", port_, {{"Origin", PAGE}}));
    }
    // Eight wait, whichever came first; the other four are refused at once.
    std::map<RawClient*, Response> refusals;
    ASSERT_TRUE(eventually([&] {
        for (auto& check : checks) {
            if (refusals.count(check.get()) > 0) continue;
            if (auto answer = check->answer(20ms)) refusals.emplace(check.get(), std::move(*answer));
        }
        return refusals.size() >= 4;
    }));
    std::vector<RawClient*> waiting;
    for (auto& check : checks) {
        const auto refusal = refusals.find(check.get());
        if (refusal == refusals.end()) {
            waiting.push_back(check.get());
            continue;
        }
        EXPECT_EQ(refusal->second.result_int(), 503);
        EXPECT_EQ(refusal->second[http::field::access_control_allow_origin], PAGE);
        EXPECT_EQ(refusal->second[http::field::vary], "Origin");
        EXPECT_EQ(refusal->second.body(),
                  R"({"detail":"Too many requests waiting: try again once the running job has finished"})");
        EXPECT_TRUE(check->closed_by_peer(2s));
    }
    const std::size_t refused = refusals.size();
    EXPECT_EQ(refused, 4u);
    const auto now = fetch(port_, "GET", "/now");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->result_int(), 200);

    release();
    ASSERT_TRUE(job.answer());
    for (RawClient* check : waiting) {
        const auto answer = check->answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
    }
    EXPECT_EQ(quick_runs_.load(), 8);
}

TEST_F(LongWaitTest, APageThatSentMoreThanTheHeadLimitBehindItsJobIsStillSeenLeaving) {
    RawClient job(port_);
    job.send(request_text("GET", "/long", port_) + std::string(std::size_t{9} * 1024, 'x'));
    wait_running();
    job.close_now();
    EXPECT_TRUE(eventually([&] { return abandoned_.load(); }));

    // A live one past the limit gets its answer, and the connection closes.
    abandoned_ = false;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    release();
    RawClient next(port_);
    next.send(request_text("GET", "/long", port_) + std::string(std::size_t{20} * 1024, 'x'));
    const auto answer = next.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
    EXPECT_TRUE(next.closed_by_peer(5s));
    EXPECT_FALSE(abandoned_.load());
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

    // Within any second, not per window: two lines late in one second leave
    // room for one more at the start of the next.
    out.clear();
    now += std::chrono::seconds(5);
    limit("early");
    now += std::chrono::milliseconds(995);
    limit("late 1");
    limit("late 2");
    now += std::chrono::milliseconds(5);
    for (int i = 0; i < 3; ++i) limit("next " + std::to_string(i));
    EXPECT_EQ(out, (std::vector<std::string>{"early", "late 1", "late 2", "next 0"}));
}

}  // namespace
}  // namespace kaldri

namespace kaldri {
namespace {

// Counts how often its peer was said to be gone.
class CountedWork : public LongWork {
public:
    // Not called by the test below, which plays the part of the answer coming back through
    // `on_answer`.
    Response run() override { return {}; }
    void abandon() override { ++abandoned; }
    int abandoned = 0;
};

TEST(LongRequestWatch, DecidesWhatEachEndOfAWatchingReadMeans) {
    namespace asio = boost::asio;
    const struct {
        const char* name;
        std::size_t head_limit;
        std::string pipelined;  // what the peer sends while its work runs
        bool answer_first;      // the answer is back before the read ends
        boost::beast::error_code read_end;
        LongRequestWatch::Next next;
        LongRequestWatch::State state;
        int abandoned;
        bool close_after;
    } cases[] = {
        {"the answer comes back", 64, "", true, asio::error::operation_aborted, LongRequestWatch::Next::send_answer,
         LongRequestWatch::State::off, 0, false},
        {"the peer closes", 64, "", false, asio::error::eof, LongRequestWatch::Next::stop,
         LongRequestWatch::State::peer_gone, 1, false},
        {"the peer resets", 64, "", false, asio::error::connection_reset, LongRequestWatch::Next::stop,
         LongRequestWatch::State::peer_gone, 1, false},
        {"the answer, then the peer leaves", 64, "", true, asio::error::eof, LongRequestWatch::Next::stop,
         LongRequestWatch::State::peer_gone, 0, false},
        {"a next request waits",
         64,
         "GET /health",
         false,
         {},
         LongRequestWatch::Next::read_again,
         LongRequestWatch::State::watching,
         0,
         false},
        {"past the head's limit",
         4,
         "GET /health",
         true,
         {},
         LongRequestWatch::Next::send_answer,
         LongRequestWatch::State::off,
         0,
         true},
    };
    for (const auto& c : cases) {
        LongRequestWatch watch(c.head_limit);
        auto work = std::make_shared<CountedWork>();
        boost::beast::flat_buffer buffer;
        watch.begin(work);
        // A full buffer: the watch reads past the limit and drops it.
        if (c.pipelined.size() > c.head_limit) {
            buffer.commit(asio::buffer_copy(buffer.prepare(c.head_limit), asio::buffer(c.pipelined)));
        }
        const auto into = watch.next_read(buffer);
        const std::size_t bytes = c.pipelined.size() > c.head_limit ? 0 : c.pipelined.size();
        asio::buffer_copy(into, asio::buffer(c.pipelined.data(), bytes));
        if (c.answer_first) {
            EXPECT_TRUE(watch.on_answer(Response{http::status::ok, 11}, false)) << c.name;
        }
        EXPECT_EQ(watch.on_read(c.read_end, bytes, buffer), c.next) << c.name;
        if (c.next == LongRequestWatch::Next::send_answer) {
            EXPECT_EQ(watch.take_answer().second, c.close_after) << c.name;
        }
        EXPECT_EQ(watch.state(), c.state) << c.name;
        EXPECT_EQ(work->abandoned, c.abandoned) << c.name;
        if (c.state == LongRequestWatch::State::peer_gone) {
            EXPECT_FALSE(watch.on_answer(Response{http::status::ok, 11}, false)) << c.name << ": nobody reads it";
        }
        if (c.pipelined.size() <= c.head_limit) {
            EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), c.pipelined) << c.name;
        }
    }
}

}  // namespace
}  // namespace kaldri

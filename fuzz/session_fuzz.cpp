// The sessions themselves: raw bytes, in segments the input chooses, over a
// real loopback connection to a listener in this process, with short time
// limits, room for three connections and one request waiting its turn, so
// that 100 Continue, the request and idle timers, lingering after a refusal
// (past its byte bound too), HEAD, keep-alive and close, eviction, a
// refusal at admission, a handler's 500, too many waiting, a write to a
// peer that has gone, a queued request whose peer left and an answer that
// throws on the network thread all come up.
//
// The input: as the HTTP target's (a byte k, k segment sizes, the stream);
// k's bit 0x10 also asks for the good traffic and the eviction below, and
// its top three bits choose how the client ends (see Ending). "58734" in
// the stream stands for the listener's port.
//
// The oracle: a job runs only for a request that passes every door check;
// every answer is whole HTTP with Vary, but for one to HEAD, which ends the
// connection; after each input, the listener answers a health check, good
// traffic split the same way is answered whole and in order, and an idle
// connection makes room for a new one.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/http/parser.hpp>

#include "constants.h"
#include "door_oracle.h"
#include "http_listener.h"
#include "raw_http.h"

namespace {

using namespace kaldri;
using namespace kaldri::fuzz;
using namespace std::chrono_literals;

constexpr std::uint64_t MAX_BODY = 1024 * 1024;

// A job that takes a moment, so that its peer can leave while it runs; a
// "slow" one takes long enough for the jobs and requests of other
// connections to queue behind it.
class PatientJob : public LongWork {
public:
    explicit PatientJob(bool slow) : slow_(slow) {}
    Response run() override {
        std::this_thread::sleep_for(slow_ ? 20ms : 1ms);
        return json_response(http::status::ok, {{"ok", true}});
    }
    void abandon() override {
        if (abandoned_.exchange(true)) broken("a job was abandoned twice");
    }

private:
    const bool slow_;
    std::atomic<bool> abandoned_ = false;
};

constexpr std::size_t MAX_CONNECTIONS = 3;

ListenerLimits short_limits() {
    ListenerLimits limits;
    limits.request_time = 100ms;
    limits.idle_time = 50ms;
    limits.max_connections = MAX_CONNECTIONS;
    limits.max_waiting_in_turn = 1;
    return limits;
}

// How the client ends, after it has sent the stream.
enum class Ending {
    close,             // says it sends no more, and reads until the helper closes
    paused,            // the same, with a pause after each segment (100 Continue comes)
    held_open,         // never says so: the request or idle timer ends it
    reset,             // leaves abruptly, before any answer
    flood,             // sends more than lingering takes after a refusal, then closes
    paused_held_open,  // pauses, and never says so
    // Every connection the listener has room for sends the stream, held
    // open, but for the second, which leaves.
    together,
    close_too,
};

Ending ending_of(std::uint8_t k) { return static_cast<Ending>(k >> 5); }

// The listener's port; it serves on a thread of its own for the life of the process.
int served_port() {
    static const int port = [] {
        static int bound = 0;
        // Never destroyed: its thread serves until the process ends, and a
        // listener destroyed at exit under a running loop is a crash.
        static HttpListener& listener = *new HttpListener(
            {
                {.method = http::verb::get,
                 .path = "/health",
                 .json_body = false,
                 .turn = Turn::in_turn,
                 .handle =
                     [](const Request&) {
                         return json_response(http::status::ok, {{"ok", true}});
                     }},
                // Told when its request arrives and when its peer leaves, as
                // the helper's job is; the peer may leave at any moment.
                {.method = http::verb::post,
                 .path = "/api/download-and-upload",
                 .json_body = true,
                 .turn = Turn::on_handler_thread,
                 .handle = {},
                 .segment = false,
                 .admit = [](const Request& request) -> std::shared_ptr<LongWork> {
                     check_job_was_allowed(request, bound, MAX_BODY);
                     // As the helper refuses a job it cannot take.
                     if (request.body().find("refuse") != std::string::npos)
                         throw std::invalid_argument("a job this helper refuses");
                     return std::make_shared<PatientJob>(request.body().find("slow") != std::string::npos);
                 }},
                {.method = http::verb::get,
                 .path = "/api/jobs/",
                 .json_body = false,
                 .turn = Turn::at_once,
                 .handle =
                     [](const Request& request) {
                         return json_response(http::status::ok,
                                              {{"job", std::string(path_after(request, "/api/jobs/"))}});
                     },
                 .segment = true,
                 .admit = {}},
                // A handler that fails: its answer is a 500.
                {.method = http::verb::get,
                 .path = "/fail",
                 .json_body = false,
                 .turn = Turn::in_turn,
                 .handle = [](const Request&) -> Response { throw std::runtime_error("a handler that fails"); }},
                // 204 may have no body: preparing this answer throws on the network thread.
                {.method = http::verb::get,
                 .path = "/throw",
                 .json_body = false,
                 .turn = Turn::in_turn,
                 .handle =
                     [](const Request&) {
                         Response response{http::status::no_content, 11};
                         response.body() = "x";
                         return response;
                     }},
            },
            allowed_origins(), [](const std::string&) {}, short_limits());
        bound = listener.bind("127.0.0.1", 0);
        std::thread([] { listener.serve(); }).detach();
        return bound;
    }();
    return port;
}

std::string with_port(std::string stream, int port) {
    const std::string from = std::to_string(PORT);
    const std::string to = std::to_string(port);
    if (to.size() != from.size()) return stream;  // an ephemeral port has five digits too, so lengths stay as sent
    for (auto at = stream.find(from); at != std::string::npos; at = stream.find(from, at + to.size())) {
        stream.replace(at, from.size(), to);
    }
    return stream;
}

// Every answer whole, each with Vary. Only an answer to HEAD has no body
// after its length, and it is the connection's last.
void check_answers(std::string received, bool sent_head) {
    while (!received.empty()) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(MAX_BODY);
        boost::beast::error_code error;
        std::size_t used = 0;
        do {
            const auto took = parser.put(boost::asio::buffer(received.data() + used, received.size() - used), error);
            used += took;
            if (took == 0) break;
        } while (!error && !parser.is_done() && used < received.size());
        if (!parser.is_done()) {
            if (sent_head && parser.is_header_done()) return;
            broken("an answer that is not whole HTTP");
        }
        const auto& answer = parser.get();
        if (answer.result_int() != 100 && answer[http::field::vary] != "Origin") broken("an answer without Vary");
        received.erase(0, used);
    }
}

// A connection to the listener. The connection before may still hold the
// one place, and a busy machine may refuse a connection for a moment.
std::unique_ptr<RawClient> connect_to(int port, const char* what) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            return std::make_unique<RawClient>(port);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    broken(what);
}

// Good traffic of shapes the input chooses (health checks, progress calls,
// jobs), pipelined in the same segments on one connection: every request is
// answered, in order, with 200.
void check_good_traffic(int port, const std::vector<std::size_t>& segments, std::string_view shapes) {
    const Headers page = {{"Origin", allowed_origins()[0]}};
    const Headers job = {{"Origin", allowed_origins()[0]}, {"Content-Type", "application/json"}};
    const std::string job_body =
        R"({"youtubeUrl":"https://v.example/w","uploadUrl":"https://u.example/up","uploadToken":"t","jobId":"j"})";
    std::string stream;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::min<std::size_t>(shapes.size(), 6); ++i) {
        switch (static_cast<unsigned char>(shapes[i]) % 3) {
            case 0:
                stream += request_text("GET", "/health", port, page);
                expected.emplace_back(R"({"ok":true})");
                break;
            case 1:
                stream += request_text("GET", "/api/jobs/j" + std::to_string(i), port, page);
                expected.push_back(R"({"job":"j)" + std::to_string(i) + R"("})");
                break;
            default:
                stream += request_text("POST", "/api/download-and-upload", port, job, job_body);
                expected.emplace_back(R"({"ok":true})");
        }
    }
    if (expected.empty()) return;
    const auto client = connect_to(port, "the listener took no connection for good traffic");
    for (std::size_t at = 0, turn = 0; at < stream.size(); ++turn) {
        const auto piece = std::string_view(stream).substr(at, segments[turn % segments.size()]);
        client->send(piece);
        at += piece.size();
    }
    for (const auto& body : expected) {
        const auto answer = client->answer(5s);
        if (!answer || answer->result_int() != 200 || answer->body() != body) {
            broken("good traffic was not all answered, in order");
        }
    }
}

// With every place taken by an idle connection, one of them makes room for the next.
void check_idle_eviction(int port) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        idle.back()->send(request_text("GET", "/health", port));
        if (!idle.back()->answer(5s)) return;  // a place was still taken: nothing to evict from yet
    }
    RawClient next(port);
    next.send(request_text("GET", "/health", port));
    const auto answer = next.answer(5s);
    if (!answer || answer->result_int() != 200) broken("an idle connection did not make room");
}

bool health_answers(int port) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            const auto answer = kaldri::fetch(port, "GET", "/health");
            if (answer && answer->result_int() == 200) return true;
        } catch (const std::exception&) {
        }
        // The connection before may still hold the one place.
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int port = served_port();
    if (size == 0) return 0;
    const std::size_t sizes = std::min<std::size_t>(data[0] % 16, size - 1);
    std::vector<std::size_t> segments;
    for (std::size_t i = 0; i < sizes; ++i) segments.push_back(static_cast<std::size_t>(data[1 + i]) + 1);
    const std::string stream =
        with_port(std::string(reinterpret_cast<const char*>(data + 1 + sizes), size - 1 - sizes), port);
    if (segments.empty()) segments.push_back(std::max<std::size_t>(stream.size(), 1));

    const Ending ending = ending_of(data[0]);
    // `leaves`: this connection goes abruptly a moment after its stream.
    const auto talk = [&](bool leaves) {
        const auto client = connect_to(port, "the listener took no connection");
        const bool pause = ending == Ending::paused || ending == Ending::paused_held_open;
        for (std::size_t at = 0, turn = 0; at < stream.size(); ++turn) {
            const auto piece = std::string_view(stream).substr(at, segments[turn % segments.size()]);
            client->send(piece);
            at += piece.size();
            if (pause) std::this_thread::sleep_for(2ms);
        }
        switch (ending) {
            case Ending::reset: client->close_now(true); return;
            case Ending::together:
                if (!leaves) break;
                std::this_thread::sleep_for(5ms);
                client->close_now(true);
                return;
            case Ending::flood: client->send(std::string(std::size_t{1100} * 1024, 'x')); break;
            default: break;
        }
        // A peer that says it sends no more while its job runs has left;
        // held open, it is answered until the idle timer closes it.
        if (ending != Ending::held_open && ending != Ending::paused_held_open && ending != Ending::together) {
            client->finish_sending();
        }
        client->closed_by_peer(5s);
        check_answers(client->received(), stream.find("HEAD") != std::string::npos);
    };
    if (ending == Ending::together) {
        // The others one after another, a moment apart, so that what they
        // send waits behind the first's requests; the second leaves while it
        // waits.
        std::vector<std::thread> others;
        for (std::size_t i = 1; i < MAX_CONNECTIONS; ++i) {
            others.emplace_back([&, i] {
                std::this_thread::sleep_for(i * 5ms);
                talk(i == 1);
            });
        }
        talk(false);
        for (auto& other : others) other.join();
    } else {
        talk(false);
    }
    if (!health_answers(port)) broken("the listener stopped answering");
    // The slower checks for one input in two, which its first byte chooses.
    if (data[0] & 0x10) {
        check_good_traffic(port, segments, stream);
        check_idle_eviction(port);
    }
    return 0;
}

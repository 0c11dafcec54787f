// Raw bytes, in segments the input chooses, through one connection's reader,
// the door and the handlers behind it, as the network thread drives them.
//
// The input: a byte k (taken modulo 16), then k bytes of segment sizes (each
// plus one), used in turn; with k = 0 the stream arrives in one piece. The
// rest is the stream.
//
// Admitted jobs wait on the board until the stream has been read, as jobs
// behind a running one do, so that a progress call finds them and a job past
// the few that may wait is refused.
//
// The oracle: a job is admitted only for a request that passes every door check; no
// request is ever read out of a refused or unread body; a head is never over
// its limit however it was split, nor a body over its own; the bytes left
// waiting stay bounded; and no request has a field that its head did not.
// And good traffic of shapes the input chooses, split the same way, is read
// whole and in order, none of it refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/write.hpp>

#include "constants.h"
#include "door_oracle.h"
#include "request_reader.h"
#include "route.h"
#include "support/stand_in_routes.h"

namespace {

using namespace kaldri;
using namespace kaldri::fuzz;
using Kind = RequestReader::Event::Kind;

constexpr std::uint32_t MAX_HEAD = 8 * 1024;
constexpr std::uint64_t MAX_BODY = 1024 * 1024;

// The head's bytes, after the empty lines a client may send before it.
std::string_view head_of(std::string_view consumed) {
    while (consumed.starts_with("\r\n") || consumed.starts_with("\n"))
        consumed.remove_prefix(consumed[0] == '\r' ? 2 : 1);
    const auto crlf_end = consumed.find("\r\n\r\n");
    const auto lf_end = consumed.find("\n\n");
    const auto end = std::min(crlf_end == std::string_view::npos ? consumed.size() : crlf_end + 4,
                              lf_end == std::string_view::npos ? consumed.size() : lf_end + 2);
    return consumed.substr(0, end);
}

// The head was within its limit, and every field of the request is one of
// its lines: none came later, from a trailer, after the door had judged it.
void check_head(const Request& request, std::string_view consumed) {
    const std::string_view head = head_of(consumed);
    if (head.size() > MAX_HEAD) broken("a head over the limit was read");
    std::size_t lines = 0;
    for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
         at = head.find('\n', at + 1)) {
        const char next = head[at + 1];
        if (next != ' ' && next != '\t' && next != '\r' && next != '\n') ++lines;
    }
    if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > lines) {
        broken("a field was added after the door");
    }
    if (request.body().size() > MAX_BODY) broken("a body over the limit was read");
}

// A request framed by Content-Length was read exactly: its head, then its
// body, and not a byte of it left behind to be taken for the next request.
void check_framing(const Request& request, std::string_view consumed) {
    if (request.count(http::field::transfer_encoding) > 0) return;
    const std::string& body = request.body();
    if (consumed.size() < body.size() || consumed.substr(consumed.size() - body.size()) != body) {
        broken("the body read is not the bytes that ended the request");
    }
    const std::string_view head = head_of(consumed);
    const auto end = static_cast<std::size_t>(head.data() - consumed.data()) + head.size();
    if (end + body.size() != consumed.size()) broken("bytes after the head were not the body");
}

// The body of the n-th good job.
std::string good_body(std::size_t n) {
    return R"({"youtubeUrl":"https://v.example/)" + std::to_string(n) +
           R"(","uploadUrl":"https://u.example/up","uploadToken":"t","jobId":"j"})";
}

bool has_body(std::uint8_t shape) { return shape % 5 == 1 || shape % 5 == 2; }

// The n-th good request, of one of five shapes, as a browser sends them.
std::string good_request(std::uint8_t shape, std::size_t n) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(PORT) + "\r\n";
    const std::string origin = "Origin: " + allowed_origins()[0] + "\r\n";
    const std::string body = good_body(n);
    switch (shape % 5) {
        case 0: return "GET /health HTTP/1.1\r\n" + host + origin + "\r\n";
        case 1:
            return "POST /api/download-and-upload HTTP/1.1\r\n" + host + origin +
                   "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                   body;
        case 2: {
            const std::size_t half = body.size() / 2;
            std::ostringstream chunks;
            chunks << std::hex << half << "\r\n"
                   << body.substr(0, half) << "\r\n"
                   << body.size() - half << "\r\n"
                   << body.substr(half) << "\r\n0\r\n\r\n";
            return "POST /api/download-and-upload HTTP/1.1\r\n" + host + origin +
                   "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks.str();
        }
        case 3: return "GET /api/jobs/job-" + std::to_string(n) + " HTTP/1.1\r\n" + host + origin + "\r\n";
        default:
            return "OPTIONS /api/download-and-upload HTTP/1.1\r\n" + host + origin +
                   "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n\r\n";
    }
}

// Good traffic, however it is split: every request is read, in order, whole,
// and none is refused. (A reader that dropped valid requests would pass the
// hostile stream's checks.)
void check_good_traffic(const RouteTable& routes, const std::vector<std::size_t>& segments, const std::uint8_t* shapes,
                        std::size_t count) {
    std::string stream;
    std::vector<std::string> expected;  // each request's path and body
    for (std::size_t i = 0; i < count; ++i) {
        const std::string request = good_request(shapes[i], i);
        stream += request;
        const auto path_start = request.find(' ') + 1;
        const auto path_end = request.find(' ', path_start);
        expected.push_back(request.substr(path_start, path_end - path_start) + " " +
                           (has_body(shapes[i]) ? good_body(i) : ""));
    }
    const FrontDoor door(routes, allowed_origins(), PORT, MAX_BODY);
    RequestReader reader(door, MAX_HEAD, MAX_BODY);
    boost::beast::flat_buffer buffer;
    std::vector<std::string> seen;
    for (std::size_t fed = 0, turn = 0; fed < stream.size(); ++turn) {
        const auto piece = std::string_view(stream).substr(fed, segments[turn % segments.size()]);
        fed += piece.size();
        const auto space = buffer.prepare(piece.size());
        std::memcpy(space.data(), piece.data(), piece.size());
        buffer.commit(piece.size());
        for (auto event = reader.read(buffer); event.kind != Kind::need_more && event.kind != Kind::done;
             event = reader.read(buffer)) {
            if (event.kind == Kind::refuse) broken("a good request was refused");
            if (event.kind != Kind::request) continue;
            const auto target = event.request.target();
            seen.push_back(std::string(target.data(), target.size()) + " " + event.request.body());
        }
    }
    if (seen != expected) broken("good requests were not all read, in order, whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t sizes = std::min<std::size_t>(data[0] % 16, size - 1);
    std::vector<std::size_t> segments;
    for (std::size_t i = 0; i < sizes; ++i) segments.push_back(static_cast<std::size_t>(data[1 + i]) + 1);
    const std::string_view stream(reinterpret_cast<const char*>(data + 1 + sizes), size - 1 - sizes);
    if (segments.empty()) segments.push_back(std::max<std::size_t>(stream.size(), 1));

    // The helper's own routes, with a job that is done at once and counted,
    // and room for a few waiting.
    static const StandInRoutes helper(4);
    const RouteTable routes = helper.table();
    const FrontDoor door(routes, allowed_origins(), PORT, MAX_BODY);
    RequestReader reader(door, MAX_HEAD, MAX_BODY);

    boost::beast::flat_buffer buffer;
    std::size_t fed = 0;
    std::size_t consumed = 0;       // bytes of the stream the reader has taken
    std::size_t request_start = 0;  // where the request being read began
    bool refused = false;
    std::vector<std::shared_ptr<LongWork>> waiting;  // admitted jobs, in turn
    // The same segments carry good traffic of shapes the stream's first
    // bytes choose.
    check_good_traffic(routes, segments, reinterpret_cast<const std::uint8_t*>(stream.data()),
                       std::min<std::size_t>(stream.size(), 8));

    for (std::size_t turn = 0; fed < stream.size(); ++turn) {
        const auto piece = stream.substr(fed, segments[turn % segments.size()]);
        fed += piece.size();
        const auto space = buffer.prepare(piece.size());
        std::memcpy(space.data(), piece.data(), piece.size());
        buffer.commit(piece.size());

        for (;;) {
            const std::size_t before = buffer.size();
            RequestReader::Event event = reader.read(buffer);
            consumed += before - buffer.size();
            if (refused && event.kind != Kind::done) broken("read on after a refusal");
            if (event.kind == Kind::need_more && buffer.size() > MAX_HEAD)
                broken("more bytes wait than a head may have");
            if (event.kind == Kind::need_more || event.kind == Kind::done) break;
            if (event.kind == Kind::refuse) {
                refused = true;
                continue;
            }
            if (event.kind != Kind::request) continue;
            const auto request_bytes = stream.substr(request_start, consumed - request_start);
            check_head(event.request, request_bytes);
            check_framing(event.request, request_bytes);
            request_start = consumed;
            if (event.route && event.route->segment &&
                path_after(event.request, event.route->path).find('/') != std::string_view::npos) {
                broken("a path of two segments reached a route of one");
            }
            const auto quiet = [](const std::string&) {};
            Response answer;
            if (event.route && event.route->turn == Turn::on_handler_thread) {
                // As the session hands a long request over: admitted here,
                // run in turn, once the stream has been read.
                Admitted admitted = admit_request(*event.route, event.request, event.cors_origin, quiet);
                if (admitted.work) {
                    check_job_was_allowed(event.request, PORT, MAX_BODY);
                    waiting.push_back(std::move(admitted.work));
                    continue;
                }
                answer = *admitted.refusal;
            } else {
                answer = answer_request(event.route, event.request, event.cors_origin, quiet);
            }
            std::ostringstream wire;
            wire << answer;
        }
    }
    const int jobs_before = helper.jobs_run();
    for (const auto& work : waiting) {
        std::ostringstream wire;
        wire << answer_work(*work, allowed_origins()[0], [](const std::string&) {});
    }
    if (helper.jobs_run() != jobs_before + static_cast<int>(waiting.size())) broken("an admitted job did not run");
    return 0;
}

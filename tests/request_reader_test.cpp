/*
 * Feeds raw HTTP bytes to one RequestReader in pieces of a chosen size and compares the events it
 * reports with an expected list. events_of does the feeding and turns requests, continue signals
 * and refusals into short strings, so a test comes down to a stream, some step sizes and a list.
 * The tests check that the size of the pieces changes nothing, that a body too large ends in a 413
 * and that a head too large ends in a 431.
 */
#include "request_reader.h"

#include <gtest/gtest.h>

#include "constants.h"
#include "raw_http.h"
#include "support/stand_in_routes.h"

namespace kaldri {
namespace {

using Kind = RequestReader::Event::Kind;

// What the reader makes of a stream fed `step` bytes at a time: the kind of
// each event, and the body of each request.
std::vector<std::string> events_of(const std::string& stream, std::size_t step) {
    static const StandInRoutes helper;  // the helper's own routes
    const RouteTable routes = helper.table();
    const FrontDoor door(routes, allowed_origins(), PORT, 1024);
    RequestReader reader(door, 8192, 1024);
    boost::beast::flat_buffer buffer;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const auto piece = std::string_view(stream).substr(at, step);
        // prepare only gives room to write: the bytes become readable to the reader with commit.
        const auto space = buffer.prepare(piece.size());
        std::memcpy(space.data(), piece.data(), piece.size());
        buffer.commit(piece.size());
        // One piece can complete several requests, so the reader is asked again until it wants
        // more bytes or is done. The buffer outlives the piece, so a request cut in two is joined
        // there.
        for (auto event = reader.read(buffer); event.kind != Kind::need_more && event.kind != Kind::done;
             event = reader.read(buffer)) {
            if (event.kind == Kind::request) seen.push_back("request " + event.request.body());
            if (event.kind == Kind::send_continue) seen.emplace_back("continue");
            if (event.kind == Kind::refuse) seen.push_back("refuse " + std::to_string(event.answer.result_int()));
        }
    }
    return seen;
}

// The chunks of 3, 2, 1 and 1 bytes join to {"a":1}. The text/plain request ends in the 415:
// neither its body nor the GET behind it may leave an event.
TEST(RequestReader, ReadsTheSameWhateverHowTheBytesArrive) {
    const std::string stream =
        request_text("GET", "/health", PORT) +
        request_text("POST", "/api/download-and-upload", PORT,
                     {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}) +
        "3\r\n{\"a\r\n2\r\n\":\r\n1\r\n1\r\n1\r\n}\r\n0\r\n\r\n" +
        request_text("POST", "/api/download-and-upload", PORT,
                     {{"Content-Type", "application/json"}, {"Expect", "100-continue"}}, "{}") +
        request_text("POST", "/api/download-and-upload", PORT, {{"Content-Type", "text/plain"}}, "hidden") +
        request_text("GET", "/health", PORT);
    const std::vector<std::string> expected = {"request ", "request {\"a\":1}", "continue", "request {}", "refuse 415"};
    // A step of 1 parts each CR from its LF; the last step hands over the whole stream at once.
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        EXPECT_EQ(events_of(stream, step), expected) << "fed " << step << " bytes at a time";
    }
}

// Each chunk carries 0x200 = 512 bytes, so the third passes the limit of 1024. No closing zero
// chunk follows: the refusal must come before the body ends.
TEST(RequestReader, ABodyIsCutOffAsSoonAsItPassesTheLimit) {
    std::string chunks;
    for (int i = 0; i < 4; ++i) chunks += "200\r\n" + std::string(0x200, ' ') + "\r\n";
    const std::string stream = request_text("POST", "/api/download-and-upload", PORT,
                                            {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}) +
                               chunks;
    EXPECT_EQ(events_of(stream, 100), std::vector<std::string>{"refuse 413"});

    // 300 bytes of data, in chunks whose lines cost more than the body may.
    std::string tiny_chunks;
    // 13 bytes on the wire for 1 byte of data: 300 chunks make 3900 bytes, though their data alone
    // would fit in 1024.
    for (int i = 0; i < 300; ++i) tiny_chunks += "1;e=aaaa\r\nx\r\n";
    const std::string framed = request_text("POST", "/api/download-and-upload", PORT,
                                            {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}) +
                               tiny_chunks;
    EXPECT_EQ(events_of(framed, 100), std::vector<std::string>{"refuse 413"});
}

TEST(RequestReader, TheHeadIsCountedWholeHoweverItArrives) {
    Headers fields;
    // Enough fields for a head of more than 100000 bytes, against the 8192 given to the reader.
    for (int i = 0; i < 16386; ++i) fields.emplace_back("X-" + std::to_string(i), "v");
    const std::string head = request_text("GET", "/health", PORT, fields);
    // And while it still arrives: a head that never ends is refused as soon
    // as it passes the limit, not when a deadline comes.
    const std::string endless = head.substr(0, head.size() - 2);
    for (const std::size_t step : {std::size_t{7}, std::size_t{256}, std::size_t{4096}, head.size()}) {
        EXPECT_EQ(events_of(head, step), std::vector<std::string>{"refuse 431"})
            << "fed " << step << " bytes at a time";
        EXPECT_EQ(events_of(endless, step), std::vector<std::string>{"refuse 431"})
            << "a head without its end, fed " << step << " bytes at a time";
    }
}

}  // namespace
}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kaldri {

// The most that one read from a connection takes in.
constexpr std::size_t READ_CHUNK = std::size_t{16} * 1024;

// What one client may cost the listener. An idle or slow socket costs a
// file descriptor and these bytes, nothing more.
struct ListenerLimits {
    std::uint32_t max_head_bytes = 8 * 1024;
    std::uint64_t max_body_bytes = std::uint64_t{1024} * 1024;
    // A request's head and body must arrive within this time of its first byte.
    std::chrono::milliseconds request_time{10'000};
    // A kept-alive connection that starts no request within this time is closed.
    std::chrono::milliseconds idle_time{5'000};
    // Past this many open connections, the oldest idle ones are closed first.
    std::size_t max_connections = 512;
    // Quick requests (a health check) that may wait behind a job for their
    // turn; one more is refused at once and its connection closed, so that
    // waiting requests can never take every connection from a progress call.
    std::size_t max_waiting_in_turn = 64;
    // Diagnostic lines that connections may cause, a second at most.
    std::size_t diagnostic_lines_per_second = 5;
};

}  // namespace kaldri

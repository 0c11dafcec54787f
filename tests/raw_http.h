#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "http_types.h"

namespace kaldri {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A loopback client that sends exactly the bytes a test gives it, hostile
// ones included, and reads answers with a time limit.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends what the peer takes; a peer that has closed takes nothing more.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // The next whole answer; nothing when the connection ends or `patience`
    // runs out first. An answer to HEAD has no body.
    std::optional<Response> answer(std::chrono::milliseconds patience = 10s, bool to_head = false) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.skip(to_head);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (!received_.empty()) {
                boost::beast::error_code error;
                const auto used = parser.put(boost::asio::buffer(received_), error);
                received_.erase(0, used);
                if (error && error != http::error::need_more) return std::nullopt;
                if (parser.is_done()) return parser.release();
                if (used > 0 && !received_.empty()) continue;
            }
            if (!receive(deadline)) return std::nullopt;
        }
    }

    // True when the peer ends the connection within `patience`; bytes that
    // arrive meanwhile are kept in `received()`.
    bool closed_by_peer(std::chrono::milliseconds patience = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (receive(deadline)) {
        }
        return ended_;
    }

    // Tells the peer that nothing more will come, as a browser does once an
    // answer says the connection ends.
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    // Ends the connection as a closed tab does; with `reset`, abruptly, as a
    // crashed one does.
    void close_now(bool reset = false) {
        if (reset) {
            const linger abort{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        }
        ::close(fd_);
        fd_ = -1;
    }

    const std::string& received() const { return received_; }

private:
    // Appends what arrives before `deadline`; false when nothing more will.
    bool receive(std::chrono::steady_clock::time_point deadline) {
        // A signal that interrupts the wait is no end: wait again for what is left.
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled > 0) break;
            if (polled == 0 || errno != EINTR) return false;
        }
        char chunk[16384];
        ssize_t got = 0;
        do {
            got = ::recv(fd_, chunk, sizeof(chunk), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        received_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int fd_;
    std::string received_;
    bool ended_ = false;
};

// A request as bytes on the wire. Host is added unless the headers name one,
// and Content-Length when there is a body and no Transfer-Encoding.
inline std::string request_text(std::string_view method, std::string_view target, int port, const Headers& headers = {},
                                std::string_view body = {}) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    bool has_host = false;
    bool has_framing = false;
    for (const auto& [name, value] : headers) {
        has_host = has_host || name == "Host";
        has_framing = has_framing || name == "Content-Length" || name == "Transfer-Encoding";
        text += name + ": " + value + "\r\n";
    }
    if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!body.empty() && !has_framing) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + std::string(body);
}

// One request on a fresh connection, and its answer.
inline std::optional<Response> fetch(int port, std::string_view method, std::string_view target,
                                     const Headers& headers = {}, std::string_view body = {}) {
    RawClient client(port);
    client.send(request_text(method, target, port, headers, body));
    return client.answer(10s, method == "HEAD");
}

}  // namespace kaldri

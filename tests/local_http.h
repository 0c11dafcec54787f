#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "loopback_acceptor.h"

namespace kaldri {

// The job's tests stand up a server of their own; the listener's types are
// not theirs to use.
namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// An HTTP server on an ephemeral loopback port for the life of the object:
// each connection on a thread of its own, each request answered by `handler`
// (which may block, as a slow server does).
class LocalHttp {
public:
    using Handler = std::function<Response(const Request&)>;

    explicit LocalHttp(Handler handler) : handler_(std::move(handler)) {}

    // A port that nothing listens on: bound for a moment, then closed.
    static int closed_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    int port() const { return acceptor_.port(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.port()) + path;
    }

private:
    void serve(boost::asio::ip::tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            boost::system::error_code error;
            http::read(socket, buffer, parser, error);
            if (error) return;
            const Request& request = parser.get();
            Response response = handler_(request);
            response.version(request.version());
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            http::write(socket, response, error);
            if (error || !response.keep_alive()) return;
        }
    }

    Handler handler_;
    LoopbackAcceptor acceptor_{[this](LoopbackAcceptor::Socket socket) { serve(socket); }};
};

inline Response text_response(http::status status, std::string body, const std::string& type = "text/plain") {
    Response response{status, 11};
    response.set(http::field::content_type, type);
    response.body() = std::move(body);
    return response;
}

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

// The parts of a multipart/form-data request, as a receiver reads them.
inline std::vector<FormPart> form_parts(const Request& request) {
    const std::string type(request[http::field::content_type]);
    const auto boundary_at = type.find("boundary=");
    if (boundary_at == std::string::npos) return {};
    const std::string delimiter = "--" + type.substr(boundary_at + 9);
    const std::string& body = request.body();
    const auto quoted = [](const std::string& head, const std::string& key) {
        const auto at = head.find(key + "=\"");
        if (at == std::string::npos) return std::string();
        const auto start = at + key.size() + 2;
        return head.substr(start, head.find('"', start) - start);
    };
    std::vector<FormPart> parts;
    for (auto at = body.find(delimiter); at != std::string::npos;) {
        const auto head_start = at + delimiter.size() + 2;  // past the CRLF
        const auto head_end = body.find("\r\n\r\n", head_start);
        const auto next = body.find("\r\n" + delimiter, head_start);
        if (head_end == std::string::npos || next == std::string::npos) break;
        const std::string head = body.substr(head_start, head_end - head_start);
        FormPart part{quoted(head, "name"), quoted(head, "filename"), "",
                      body.substr(head_end + 4, next - head_end - 4)};
        const auto type_at = head.find("Content-Type: ");
        if (type_at != std::string::npos)
            part.content_type = head.substr(type_at + 14, head.find("\r\n", type_at) - type_at - 14);
        parts.push_back(std::move(part));
        at = next + 2;
    }
    return parts;
}

}  // namespace kaldri

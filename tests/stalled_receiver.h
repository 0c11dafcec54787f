#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kaldri {

// A server on loopback that takes connections and never reads them: an
// upload to it stalls once the sockets' buffers are full.
class StalledReceiver {
public:
    StalledReceiver() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(fd_, 16);
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload";
    }
    ~StalledReceiver() { ::close(fd_); }
    StalledReceiver(const StalledReceiver&) = delete;
    StalledReceiver& operator=(const StalledReceiver&) = delete;

    const std::string& url() const { return url_; }

private:
    int fd_;
    std::string url_;
};

}  // namespace kaldri

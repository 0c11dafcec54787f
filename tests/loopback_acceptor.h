#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kaldri {

// Accepts connections on an ephemeral loopback port for the life of the
// object, each served by `serve` on a thread of its own (which may block, as
// a slow server does). The destructor shuts every connection down and waits
// for its thread: declare it after whatever `serve` uses.
class LoopbackAcceptor {
public:
    using Socket = boost::asio::ip::tcp::socket;
    using Serve = std::function<void(Socket socket)>;

    explicit LoopbackAcceptor(Serve serve) : serve_(std::move(serve)) {
        using boost::asio::ip::tcp;
        acceptor_.open(tcp::v4());
        acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accepting_ = std::thread([this] { accept_all(); });
    }

    ~LoopbackAcceptor() {
        stopping_ = true;
        {
            // A connection of our own wakes the blocked accept.
            Socket waker(io_);
            boost::system::error_code ignored;
            waker.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port_)}, ignored);
        }
        accepting_.join();
        {
            const std::lock_guard lock(mutex_);
            for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& connection : connections_) connection.join();
    }

    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    int port() const { return port_; }
    boost::asio::io_context& io() { return io_; }

private:
    void accept_all() {
        for (;;) {
            Socket socket(io_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (stopping_) return;
            if (error) continue;
            const std::lock_guard lock(mutex_);
            open_fds_.push_back(socket.native_handle());
            connections_.emplace_back(
                [this, socket = std::make_shared<Socket>(std::move(socket))]() mutable { serve_(std::move(*socket)); });
        }
    }

    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::vector<int> open_fds_;             // guarded by mutex_
    std::vector<std::thread> connections_;  // guarded by mutex_ until the acceptor ends
    std::thread accepting_;
};

}  // namespace kaldri

#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kaldri {

// Accepts connections on an ephemeral loopback port for the life of the
// object, each served by `serve` on a thread of its own (which may block, as
// a slow server does). A finished connection's thread is joined as the next
// one arrives, so a long-lived acceptor (a fuzz target's) holds only the
// connections still open. The destructor shuts every connection down and
// waits for its thread: declare it after whatever `serve` uses.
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
        std::map<std::uint64_t, Connection> left;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [id, connection] : connections_) ::shutdown(connection.watch, SHUT_RDWR);
            left.swap(connections_);
        }
        for (auto& [id, connection] : left) {
            connection.thread.join();
            ::close(connection.watch);
        }
    }

    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    int port() const { return port_; }
    boost::asio::io_context& io() { return io_; }

private:
    // A connection's thread, and a descriptor of its socket of our own: the
    // socket closes as `serve` returns, and its number may then be reused,
    // while this one stays ours until the thread is joined.
    struct Connection {
        std::thread thread;
        int watch = -1;
        bool done = false;
    };

    void accept_all() {
        for (std::uint64_t id = 0;; ++id) {
            Socket socket(io_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (stopping_) return;
            if (error) continue;
            const std::lock_guard lock(mutex_);
            join_finished();
            Connection& connection = connections_[id];
            connection.watch = ::dup(socket.native_handle());
            connection.thread = std::thread([this, id, socket = std::make_shared<Socket>(std::move(socket))]() mutable {
                serve_(std::move(*socket));
                const std::lock_guard done_lock(mutex_);
                // Gone already when the acceptor is ending.
                if (const auto found = connections_.find(id); found != connections_.end()) found->second.done = true;
            });
        }
    }

    // Under mutex_. A thread marked done has left its last lock: it ends at
    // once.
    void join_finished() {
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (!it->second.done) {
                ++it;
                continue;
            }
            it->second.thread.join();
            ::close(it->second.watch);
            it = connections_.erase(it);
        }
    }

    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::map<std::uint64_t, Connection> connections_;  // guarded by mutex_
    std::thread accepting_;
};

}  // namespace kaldri

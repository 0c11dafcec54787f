#pragma once

#include <cstddef>
#include <list>

namespace kaldri {

class HttpSession;

// The listener's open connections, and which of them are idle, oldest first.
// Network thread only.
class ConnectionRegistry {
public:
    using IdlePlace = std::list<HttpSession*>::iterator;

    explicit ConnectionRegistry(std::size_t max_connections) : max_connections_(max_connections) {}

    // Before a new connection is served: true when there is room for it,
    // after closing the oldest idle connection if the listener is full.
    bool make_room();

    void opened() { ++open_; }
    void closed() { --open_; }
    IdlePlace became_idle(HttpSession* session) { return idle_.insert(idle_.end(), session); }
    void became_busy(IdlePlace place) { idle_.erase(place); }

    std::size_t open() const { return open_; }

private:
    std::size_t max_connections_;
    std::size_t open_ = 0;
    std::list<HttpSession*> idle_;
};

}  // namespace kaldri

#include "serve_until_stopped.h"

#include <thread>

namespace kaldri {

void serve_until_stopped(std::unique_ptr<ApiServer> server) {
    try {
        server->serve();
    } catch (...) {
        // Detached like the service thread: the process may end before it.
        std::thread([server = std::move(server)]() mutable { server.reset(); }).detach();
        throw;
    }
}

}  // namespace kaldri

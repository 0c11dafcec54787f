#pragma once

#include <chrono>
#include <thread>

namespace kaldri {

// Asks `ready` every 2 ms until it says yes or `patience` runs out; returns
// its last answer.
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ready();
}

}  // namespace kaldri

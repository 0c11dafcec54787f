#pragma once

#include <chrono>
#include <thread>

namespace kaldri {

// Asks `ready` every 2 ms until it says yes or `patience` runs out. The yes
// that ended the wait is the answer: asking once more could see a state that
// has already moved on.
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace kaldri

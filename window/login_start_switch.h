#pragma once

#include <functional>

namespace kaldri {

// The user's "Start at login", as the window offers it: whether it is on,
// and turning it on or off (throws std::exception saying why it could not).
// Empty where the helper has no way to start at login.
struct LoginStartSwitch {
    std::function<bool()> enabled;
    std::function<void(bool on)> set;

    explicit operator bool() const { return enabled && set; }
};

}  // namespace kaldri

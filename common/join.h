#pragma once

#include <string>
#include <string_view>

namespace kaldri {

// The parts (texts, or paths) with `separator` between each two.
template <class Parts>
std::string join(const Parts& parts, std::string_view separator) {
    std::string joined;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) joined += separator;
        first = false;
        if constexpr (requires { part.string(); }) {
            joined += part.string();
        } else {
            joined += part;
        }
    }
    return joined;
}

}  // namespace kaldri

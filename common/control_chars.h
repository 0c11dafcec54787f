#pragma once

#include <string_view>

namespace kaldri {

// True when `text` holds a C0 control character or DEL. None belongs in a web
// address or a header value: a NUL cuts a C string short, and CR or LF would
// start a header of their own.
inline bool has_control_character(std::string_view text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace kaldri

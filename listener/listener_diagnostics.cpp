#include "listener_diagnostics.h"

#include <cstdio>

#include "utf8_text.h"

namespace kaldri {

std::string printable(std::string_view text, std::size_t max_chars) {
    const std::string raw = cut_chars(text, max_chars);
    const std::string cut = to_valid_utf8(raw);
    std::string out = "\"";
    for (const char c : cut) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return raw.size() < text.size() ? out + "..." : out;
}

}  // namespace kaldri

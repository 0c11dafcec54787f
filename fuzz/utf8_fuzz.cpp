// The character cuts, the UTF-8 repair and the one-line view on any bytes: a
// cut is a prefix of its text, as many characters as asked or the whole
// text; repaired text is valid UTF-8; the one-line view is valid UTF-8 with
// no line breaker, control or bidirectional control, as many characters as
// its text, and the same when applied twice.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "listener_diagnostics.h"
#include "utf8_text.h"

namespace {

// The code points of valid UTF-8; traps on anything else.
template <typename Each>
void each_code_point(const std::string& text, Each&& each) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || at + length > text.size()) __builtin_trap();
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) __builtin_trap();
            point = (point << 6) | (next & 0x3F);
        }
        each(point);
        at += length;
    }
}

bool breaks_or_hides(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
           c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t chars = kaldri::char_count(text);

    const std::string cut = kaldri::cut_chars(text, count);
    if (text.compare(0, cut.size(), cut) != 0) __builtin_trap();
    if (kaldri::char_count(cut) != std::min(count, chars)) __builtin_trap();
    if (kaldri::cut_chars(cut, count) != cut) __builtin_trap();

    const std::string valid = kaldri::to_valid_utf8(text);
    const std::string dumped = nlohmann::json(valid).dump();  // throws on invalid UTF-8
    (void)dumped;
    const std::string line = kaldri::printable(text, count);
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
    }

    const std::string one_line = kaldri::as_one_line(text);
    each_code_point(one_line, [](char32_t c) {
        if (breaks_or_hides(c)) __builtin_trap();
    });
    if (kaldri::char_count(one_line) != chars) __builtin_trap();
    if (kaldri::as_one_line(one_line) != one_line) __builtin_trap();
    return 0;
}

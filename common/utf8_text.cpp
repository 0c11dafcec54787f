#include "utf8_text.h"

namespace kaldri {
namespace {

// Length of the valid UTF-8 sequence that starts at text[pos], or 0 when the
// bytes there are not one (overlong forms, surrogates and values past
// U+10FFFF included).
std::size_t valid_sequence_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;

    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range shrinks for four leads: below E0 A0 or F0 90 the form is
        // overlong, from ED A0 on it is a surrogate, and past F4 8F it exceeds U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below, which would otherwise run past the end.
    if (pos + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The code point of the valid sequence `bytes`.
char32_t decode(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    switch (bytes.size()) {
        case 1: return byte(0);
        case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

bool breaks_line(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Unicode keeps these for a program's own use, and programs that draw text
// take some of them for separators of their own (block, frame); text from
// outside has no business carrying them.
bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `text` sequence by sequence: each valid one as `map` gives it, each byte
// that starts none as U+FFFD.
template <class Map>
std::string map_sequences(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = valid_sequence_length(text, pos);
        if (length == 0) {
            out += REPLACEMENT;
            ++pos;
        } else {
            out += map(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

}  // namespace

std::string as_one_line(std::string_view text) {
    return map_sequences(text, [](std::string_view sequence) -> std::string_view {
        const char32_t c = decode(sequence);
        if (breaks_line(c) || is_noncharacter(c)) return " ";
        if (is_control(c) || is_bidi_control(c)) return REPLACEMENT;
        return sequence;
    });
}

std::string cut_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < count && pos < text.size(); ++chars) {
        const std::size_t length = valid_sequence_length(text, pos);
        pos += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, pos));
}

std::size_t char_count(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size(); ++chars) {
        const std::size_t length = valid_sequence_length(text, pos);
        pos += length == 0 ? 1 : length;
    }
    return chars;
}

std::string to_valid_utf8(std::string_view text) {
    return map_sequences(text, [](std::string_view sequence) { return sequence; });
}

}  // namespace kaldri

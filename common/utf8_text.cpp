/*
 * Cuts and repairs text that may hold broken UTF-8. Both public functions walk it with one
 * validator, which gives the length of the sequence at a position or 0, and both step over a
 * single byte on 0, so they always advance.
 */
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

}  // namespace

std::string cut_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < count && pos < text.size(); ++chars) {
        const std::size_t length = valid_sequence_length(text, pos);
        pos += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, pos));
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = valid_sequence_length(text, pos);
        if (length == 0) {
            // One U+FFFD per bad byte: a text ending in E2 82 gets two.
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

}  // namespace kaldri

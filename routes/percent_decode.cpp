/*
 * Decodes percent escapes in a single pass and gives up on the whole text at the first malformed
 * one.
 */
#include "percent_decode.h"

namespace kaldri {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decoded(std::string_view segment) {
    std::string decoded;
    decoded.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded.push_back(segment[i]);
            continue;
        }
        // An escape needs three characters, "%" and two digits; checking first keeps the reads
        // below in range.
        if (segment.size() - i < 3) return std::nullopt;
        const int high = hex_value(segment[i + 1]);
        const int low = hex_value(segment[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "%2F" this is 2 * 16 + 15 = 47, which is "/", so a decoded segment may hold a slash.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

}  // namespace kaldri

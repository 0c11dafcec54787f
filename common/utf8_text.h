#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kaldri {

// The first `count` characters (code points) of UTF-8 text. A byte that does
// not start a valid sequence counts as one character, so a cut never splits a
// valid character and never reads past the end.
std::string cut_chars(std::string_view text, std::size_t count);

// How many characters `text` holds, counted as cut_chars counts them.
std::size_t char_count(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Text from outside made safe to show on one line of the log or the window,
// character for character, so a cut before or after counts the same: every
// line breaker (LF, VT, FF, CR, NEL, U+2028, U+2029), tab and noncharacter
// (U+FDD0 to U+FDEF, and the last two of every plane) becomes a space;
// other control characters (NUL and DEL among them), bidirectional controls
// (which can make a line read backwards) and invalid bytes show as U+FFFD.
std::string as_one_line(std::string_view text);

}  // namespace kaldri

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kaldri {

// The first `count` characters (code points) of UTF-8 text. A byte that does
// not start a valid sequence counts as one character, so a cut never splits a
// valid character and never reads past the end.
std::string cut_chars(std::string_view text, std::size_t count);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace kaldri

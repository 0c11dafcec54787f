#pragma once

namespace kaldri {

// ASCII letters and digits alone, whatever the process's locale.
constexpr bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters of a name that is safe as a folder's: a release's tag, a
// kept tool's name and version.
constexpr bool is_plain_name_char(char c) {
    return is_ascii_alphanumeric(c) || c == '.' || c == '-' || c == '_' || c == '+';
}

}  // namespace kaldri

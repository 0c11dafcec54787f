// The character cuts and the UTF-8 repair on any bytes: a cut is a prefix of
// its text, never longer than asked, and repaired text is valid UTF-8.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "listener_diagnostics.h"
#include "utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string cut = kaldri::cut_chars(text, count);
    if (text.compare(0, cut.size(), cut) != 0) __builtin_trap();
    if (cut.size() > 4 * count) __builtin_trap();
    if (kaldri::cut_chars(cut, count) != cut) __builtin_trap();

    const std::string valid = kaldri::to_valid_utf8(text);
    const std::string dumped = nlohmann::json(valid).dump();  // throws on invalid UTF-8
    (void)dumped;
    const std::string line = kaldri::printable(text, count);
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
    }
    return 0;
}

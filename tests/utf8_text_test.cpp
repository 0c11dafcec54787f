/*
 * Checks the two text helpers on raw UTF-8 bytes, written as hex escapes so that the expected
 * bytes are exact. cut_chars shortens text to a number of code points and leaves invalid bytes as
 * they are, while to_valid_utf8 replaces those bytes and keeps valid text unchanged.
 */
#include "utf8_text.h"

#include <gtest/gtest.h>

namespace kaldri {
namespace {

struct CutCase {
    const char* name;
    std::string text;
    std::size_t count;
    std::string expected;
};

TEST(CutChars, CountsCodePointsNotBytes) {
    const std::string e_acute = "\xC3\xA9";          // é, 2 bytes
    const std::string euro = "\xE2\x82\xAC";         // €, 3 bytes
    const std::string emoji = "\xF0\x9F\x8E\xB5";    // 🎵, 4 bytes
    // In the truncated case a, b and E2 use up the count of 3, so the byte 82 is dropped: each
    // byte of a broken sequence counts as one.
    const CutCase cases[] = {
        {"ascii", "hello world", 5, "hello"},
        {"shorter than the cut", "abc", 55, "abc"},
        {"zero", "abc", 0, ""},
        {"two-byte", e_acute + e_acute + e_acute, 2, e_acute + e_acute},
        {"mixed widths", "a" + euro + emoji + "b", 3, "a" + euro + emoji},
        {"invalid byte counts as one", "\xFF" "abc", 2, "\xFF" "a"},
        {"truncated sequence at the end", "ab\xE2\x82", 3, "ab\xE2"},
        {"never splits a character", euro + euro, 1, euro},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut_chars(c.text, c.count), c.expected) << c.name;
    }
}

TEST(CutChars, ThreeHundredNonAsciiCharactersStayWhole) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
    // The text is 600 bytes but 300 code points, so a limit applied to bytes would halve it. With
    // "x" added, only that 301st character goes.
    EXPECT_EQ(cut_chars(text, 300), text);
    EXPECT_EQ(cut_chars(text + "x", 300), text);
}

TEST(ToValidUtf8, ReplacesOnlyInvalidSequences) {
    EXPECT_EQ(to_valid_utf8("plain \xC3\xA9"), "plain \xC3\xA9");
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Overlong form of '/', and a UTF-16 surrogate: both invalid in UTF-8.
    EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kaldri

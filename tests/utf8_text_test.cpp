/*
 * Checks UTF-8 text handling by exact bytes: cutting by characters, replacing invalid sequences
 * and flattening text to one line. Counting and cutting must agree on what one character is, also
 * for broken input, and flattening must keep that count so that it can be done before or after a
 * cut.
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
    const std::string e_acute = "\xC3\xA9";        // é, 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // €, 3 bytes
    const std::string emoji = "\xF0\x9F\x8E\xB5";  // 🎵, 4 bytes
    // A byte that belongs to no whole character counts as one. "ab" with two bytes of a cut-off
    // euro sign is thus four characters, and a cut at 3 keeps "ab" and the first stray byte.
    const CutCase cases[] = {
        {"ascii", "hello world", 5, "hello"},
        {"shorter than the cut", "abc", 55, "abc"},
        {"zero", "abc", 0, ""},
        {"two-byte", e_acute + e_acute + e_acute, 2, e_acute + e_acute},
        {"mixed widths", "a" + euro + emoji + "b", 3, "a" + euro + emoji},
        {"invalid byte counts as one",
         "\xFF"
         "abc",
         2,
         "\xFF"
         "a"},
        {"truncated sequence at the end", "ab\xE2\x82", 3, "ab\xE2"},
        {"never splits a character", euro + euro, 1, euro},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut_chars(c.text, c.count), c.expected) << c.name;
        // Counted as the cut counts: a cut at the whole count keeps it all,
        // one short of it does not.
        const std::size_t count = char_count(c.text);
        EXPECT_EQ(cut_chars(c.text, count), c.text) << c.name;
        if (count > 0) {
            EXPECT_NE(cut_chars(c.text, count - 1), c.text) << c.name;
        }
    }
}

// The text is 300 characters but 600 bytes, so a limit that counted bytes would halve it. With the
// "x" it has 301, and only the "x" goes.
TEST(CutChars, ThreeHundredNonAsciiCharactersStayWhole) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
    EXPECT_EQ(cut_chars(text, 300), text);
    EXPECT_EQ(cut_chars(text + "x", 300), text);
}

TEST(ToValidUtf8, ReplacesOnlyInvalidSequences) {
    EXPECT_EQ(to_valid_utf8("plain \xC3\xA9"), "plain \xC3\xA9");
    // The literal is split because a hex escape takes in every hex digit that follows: "\xFFb"
    // would be read as one escape.
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    // Overlong form of '/', and a UTF-16 surrogate: both invalid in UTF-8.
    EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // One replacement stands for each rejected byte, so the three-byte surrogate gives three.
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AsOneLine, LineBreakersBecomeSpacesAndControlsShowAsReplacementsCharacterForCharacter) {
    using namespace std::string_literals;
    const std::string replacement = "\uFFFD";
    // CR LF becomes two spaces, not one, because each character keeps its place. The NUL row needs
    // its s suffix, or the string would end at the NUL.
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"line feed", "a\n[07:00:00] [INFO] FORGED", "a [07:00:00] [INFO] FORGED"},
        {"CR LF", "a\r\nb", "a  b"},
        {"vertical tab, form feed, tab", "a\vb\fc\td", "a b c d"},
        {"next line", "a\u0085b", "a b"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
        {"noncharacters, which text widgets may take for separators", "a\uFDD0b\uFDEFc\uFFFEd\U0010FFFF", "a b c d "},
        {"NUL, escape, DEL", "a\0b\x1B[2Jc\x7F"s, "a" + replacement + "b" + replacement + "[2Jc" + replacement},
        {"a C1 control", "a\u009Bb", "a" + replacement + "b"},
        {"right-to-left override", "txt.\u202Eexe", "txt." + replacement + "exe"},
        {"isolates and marks", "\u2066a\u2069\u200F\u061C",
         replacement + "a" + replacement + replacement + replacement},
        {"an invalid byte", "a\xFF", "a" + replacement},
        {"letters of every width stay", "\u00E9\u20AC\U0001F3B5 \u65E5\u672C", "\u00E9\u20AC\U0001F3B5 \u65E5\u672C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(as_one_line(c.text), c.shown) << c.name;
        // For "a\r\nb" both orders give "a" and two spaces; merging the CR LF into one space would
        // give "a b" on the left.
        EXPECT_EQ(cut_chars(as_one_line(c.text), 3), as_one_line(cut_chars(c.text, 3))) << c.name << ": cut either way";
    }
}

}  // namespace
}  // namespace kaldri

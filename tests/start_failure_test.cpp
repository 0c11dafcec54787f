/*
 * Hands describe_start_failure exceptions of several kinds and checks the card's title and
 * subtitle, the log line and the remedy it makes of them. A busy port must be told by the error
 * code alone, and a long text must be cut by characters.
 */
#include "start_failure.h"

#include <system_error>

#include <gtest/gtest.h>

namespace kaldri {
namespace {

// make_exception_ptr copies the error as its static type; taking it as auto keeps a system_error,
// with its code, from being cut down to a base class.
StartFailure describe(const auto& error) { return describe_start_failure(std::make_exception_ptr(error), 58734); }

TEST(StartFailure, TheBusyPortIsKnownByItsErrorCodeInEveryLanguage) {
    const StartFailure busy = describe(std::system_error(EADDRINUSE, std::generic_category(), "bind"));
    EXPECT_EQ(busy.title, "Error: Port in use");
    EXPECT_EQ(busy.sub, "Port 58734 already in use");
    EXPECT_EQ(busy.line, "[ERROR] Port 58734 is already in use.");
    EXPECT_EQ(busy.remedy, "Another program holds port 58734: quit it, then start the helper again.");

    // As a German desktop words it; and the system's own code for it.
    const StartFailure german = describe(std::system_error(
        EADDRINUSE, std::generic_category(), "Cannot listen on 127.0.0.1:58734: Die Adresse wird bereits verwendet"));
    EXPECT_EQ(german.title, "Error: Port in use");
    const StartFailure system = describe(std::system_error(EADDRINUSE, std::system_category(), "bind"));
    EXPECT_EQ(system.title, "Error: Port in use");

    // The words alone decide nothing.
    const StartFailure words = describe(std::system_error(EACCES, std::generic_category(), "Address already in use"));
    EXPECT_EQ(words.title, "Startup error");

    // what() of a system_error is the given text, a colon and the code's message, hence "bind:
    // Permission denied".
    const StartFailure denied = describe(std::system_error(EACCES, std::generic_category(), "bind"));
    EXPECT_EQ(denied.title, "Startup error");
    EXPECT_EQ(denied.sub, "bind: Permission denied");
    EXPECT_EQ(denied.line, "[ERROR] bind: Permission denied");
    EXPECT_EQ(denied.remedy, "") << "no advice the helper cannot stand behind";

    // An exception without an error code cannot be a busy port, whatever it says.
    const StartFailure not_os = describe(std::runtime_error("address already in use"));
    EXPECT_EQ(not_os.title, "Startup error");
    EXPECT_EQ(not_os.line, "[ERROR] address already in use");
}

// Each é is two bytes in UTF-8, so the text is 140 bytes and its first 60 characters are 120. A
// cut at 60 bytes would leave only 30 characters. The log line is not cut.
TEST(StartFailure, TheSubtitleCutsSixtyCharactersNotBytes) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "\xC3\xA9";  // é
    const StartFailure failure = describe(std::runtime_error(text));
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "\xC3\xA9";
    EXPECT_EQ(failure.sub, sixty);
    EXPECT_EQ(failure.line, "[ERROR] " + text);
}

}  // namespace
}  // namespace kaldri

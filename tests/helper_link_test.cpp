/*
 * Checks how a link of the helper's own scheme is recognised and reported. A link can arrive as a
 * command-line argument, as a Qt URL-open event or through the desktop services' handler; the last
 * two reach a LinkOpenWatch, which calls back once per link. A separate test feeds LinkLine
 * made-up times to show that a burst of links writes few lines.
 */
#include "helper_link.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileOpenEvent>
#include <QUrl>

#include <gtest/gtest.h>

#include "version.h"

namespace kaldri {
namespace {

using namespace std::chrono_literals;

// The scheme must open the argument and be followed by a colon, in any letter case; what comes
// after may be empty, huge or full of control characters.
TEST(HelperLink, OnlyTheHelpersSchemeIsALinkWhateverFollowsIt) {
    const std::string scheme = PACKAGE_NAME;
    const struct {
        std::string arg;
        bool link;
    } cases[] = {
        {scheme + "://start", true},
        {scheme + ":", true},
        {"KALDRI-Quenlow-Helper://start", true},
        {scheme + "://start?" + std::string(std::size_t{1024} * 1024, 'x'), true},
        {scheme + "://\n\r\t\x1b[2J\x7f\xff%00;rm -rf ~#", true},
        {scheme, false},
        {scheme + "x://start", false},
        {"https://" + scheme + "/start", false},
        {"x-" + scheme + "://start", false},
        {"mailto:" + scheme + ":", false},
        {"", false},
        {"--platform=" + scheme + ":", false},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters, so that a failure does not print the megabyte-long argument.
        EXPECT_EQ(is_helper_link(c.arg), c.link) << c.arg.substr(0, 60);
    }
    std::string other = "https://example.com/";
    std::string ours = scheme + "://start";
    char name[] = "helper";
    char* none[] = {name};
    char* with_other[] = {name, other.data()};
    // The link is found behind an unrelated argument, and a second copy does no harm.
    char* many[] = {name, other.data(), ours.data(), ours.data()};
    EXPECT_FALSE(started_from_link(1, none));
    EXPECT_FALSE(started_from_link(2, with_other));
    EXPECT_TRUE(started_from_link(4, many));
}

// macOS hands a link over as Qt's URL-open event.
TEST(HelperLink, TheUrlOpenEventOfTheHelpersSchemeIsCaughtAndOthersPassOn) {
    int links = 0;
    LinkOpenWatch watch([&links] { ++links; });
    qApp->installEventFilter(&watch);
    QFileOpenEvent ours(QUrl(QString(PACKAGE_NAME) + "://start?" + QString(qsizetype{1024} * 1024, 'q')));
    QFileOpenEvent shouting(QUrl("KALDRI-QUENLOW-HELPER://start#x"));
    // Here the scheme's name is only part of the path, which must not count.
    QFileOpenEvent other(QUrl("https://example.com/" + QString(PACKAGE_NAME)));
    QFileOpenEvent file(QUrl::fromLocalFile("/tmp/" + QString(PACKAGE_NAME)));
    QCoreApplication::sendEvent(qApp, &ours);
    QCoreApplication::sendEvent(qApp, &shouting);
    QCoreApplication::sendEvent(qApp, &other);
    QCoreApplication::sendEvent(qApp, &file);
    qApp->removeEventFilter(&watch);
    // sendEvent delivers before it returns, so the count is final without running the event loop.
    EXPECT_EQ(links, 2);
}

// ... or to the handler of its scheme.
TEST(HelperLink, TheSchemesHandlerHearsTheLink) {
    int links = 0;
    LinkOpenWatch watch([&links] { ++links; });
    // Constructing the watch is all the setup there is, so it must be alive when the URL is
    // opened.
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QString(PACKAGE_NAME) + "://start")));
    EXPECT_EQ(links, 1);
}

TEST(HelperLink, AFloodOfLinksWritesOneLinePerInterval) {
    LinkLine line;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    // The first link writes at once. This compares pointers, not characters; the wording is
    // checked at the end.
    EXPECT_EQ(line.on_link(start), std::optional<const char*>(LinkLine::TEXT));
    int written = 0;
    for (int i = 1; i <= 1000; ++i) {
        if (line.on_link(start + i * 10ms)) ++written;  // ten seconds of links, a hundred a second
    }
    // Links that write nothing must not restart the interval, or this steady flood would stay
    // silent after its first line.
    EXPECT_EQ(written, 2);
    EXPECT_STREQ(LinkLine::TEXT, "Opened from a link");
}

}  // namespace
}  // namespace kaldri

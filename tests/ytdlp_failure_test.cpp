// yt-dlp's error lines as it prints them, each with the reason a page must
// get: its own texts, and those YouTube gives it to pass on (after a
// "Sign in" reason, yt-dlp adds how to pass cookies).
#include "ytdlp_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace kaldri {
namespace {

using enum FailureReason;

const std::string COOKIES_HINT =
    " Use --cookies-from-browser or --cookies for the authentication. See  "
    "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass cookies. "
    "Also see  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies  for tips on effectively "
    "exporting YouTube cookies";

TEST(YtDlpFailure, EachRealMessageGivesItsReasonAndWhetherANewerYtDlpMayMendIt) {
    const struct {
        std::string line;
        FailureReason reason;
        bool newer_may_mend;
    } rows[] = {
        {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot." + COOKIES_HINT, bot_check, true},
        {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you're not a bot." + COOKIES_HINT, bot_check, true},
        {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video may be inappropriate for some users." +
             COOKIES_HINT,
         sign_in_required, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: Join this channel to get access to members-only content like this video, and "
         "other exclusive perks.",
         sign_in_required, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've been granted access to this video." +
             COOKIES_HINT,
         sign_in_required, false},
        {"ERROR: [vimeo] 12345: This video is only available for registered users", sign_in_required, false},
        {"ERROR: [youtube:tab] UCxyz: Login details are needed to download this content." + COOKIES_HINT,
         sign_in_required, false},
        {"ERROR: unable to download video data: HTTP Error 429: Too Many Requests", rate_limited, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This video has been removed by the uploader", unavailable,
         false},
        {"ERROR: [youtube] dQw4w9WgXcQ: The uploader has not made this video available in your country.", unavailable,
         false},
        {"ERROR: [dailymotion] x8abc: This video is not available from your location due to geo restriction",
         unavailable, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: This live event will begin in 3 hours.", unavailable, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: Premieres in 2 hours", unavailable, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: Signature extraction failed: Some formats may be missing", downloader_outdated,
         true},
        {"ERROR: [youtube] dQw4w9WgXcQ: nsig extraction failed: Some formats may be missing", downloader_outdated,
         true},
        {"ERROR: unable to download video data: HTTP Error 403: Forbidden", downloader_outdated, true},
        {"ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of available "
         "formats",
         downloader_outdated, true},
        {"ERROR: Unsupported URL: https://quenlow.example/not-a-video", not_a_video, false},
        {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found", not_a_video, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: [Errno -2] Name or service not known (caused by "
         "TransportError(\"[Errno -2] Name or service not known\"))",
         network, false},
        {"ERROR: [generic] Unable to download webpage: [Errno 111] Connection refused (caused by "
         "TransportError('[Errno 111] Connection refused'))",
         network, false},
        {"ERROR: unable to download video data: The read operation timed out", network, false},
        // Two reasons in one line: the table's order decides.
        {"ERROR: [youtube] dQw4w9WgXcQ: Private video. HTTP Error 403: Forbidden", sign_in_required, false},
        {"ERROR: [youtube] dQw4w9WgXcQ: SIGN IN TO CONFIRM YOUR AGE", sign_in_required, false},
        // Nobody's words yet: never a wrong specific reason.
        {"ERROR: [youtube] dQw4w9WgXcQ: something YouTube has never said before", download_failed, false},
        {"", download_failed, false},
    };
    for (const auto& row : rows) {
        const YtDlpFailure failure = classify_ytdlp_error(row.line);
        EXPECT_EQ(failure.reason, row.reason) << row.line;
        EXPECT_EQ(failure.newer_may_mend, row.newer_may_mend) << row.line;
    }
}

TEST(YtDlpFailure, AHugeLineOrANulChangesNothingButWhereItIsRead) {
    using namespace std::string_literals;
    const std::string padding(10 * 1024 * 1024, 'x');
    EXPECT_EQ(classify_ytdlp_error("ERROR: " + padding + " HTTP Error 429: Too Many Requests").reason, rate_limited);
    EXPECT_EQ(classify_ytdlp_error("ERROR: [youtube] a\0b: Video unavailable"s).reason, unavailable);
}

}  // namespace
}  // namespace kaldri

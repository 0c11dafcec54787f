// yt-dlp's error lines as it prints them, each with the reason a page must
// get: its own texts, and those YouTube gives it to pass on (after a
// "Sign in" reason, yt-dlp adds how to pass cookies). Each reason is chosen by
// what the site should tell its user.
#include "ytdlp_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "ascii_case.h"

namespace kaldri {
namespace {

using enum FailureReason;

const std::string HINT =
    " Use --cookies-from-browser or --cookies for the authentication. See  "
    "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass cookies. "
    "Also see  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies  for tips on effectively "
    "exporting YouTube cookies";
const std::string YT = "ERROR: [youtube] dQw4w9WgXcQ: ";

struct Case {
    std::string line;
    FailureReason reason;
};

const Case CASES[] = {
    {YT + "Sign in to confirm you\u2019re not a bot." + HINT, bot_check},
    {YT + "Sign in to confirm you're not a bot." + HINT, bot_check},
    {YT + "Sign in to confirm your age. This video may be inappropriate for some users." + HINT, sign_in_required},
    {YT + "Private video. Sign in if you've been granted access to this video." + HINT, sign_in_required},
    {YT + "Join this channel to get access to members-only content like this video, and other exclusive perks.",
     sign_in_required},
    {YT + "This video is available to this channel's members on level: Gold (or any higher level). Join this "
          "channel to get access to members-only content and other exclusive perks.",
     sign_in_required},
    {"ERROR: [youtube:tab] UCxyz: Login details are needed to download this content." + HINT, sign_in_required},
    {"ERROR: [vimeo] 12345: This video is only available for registered users", sign_in_required},
    {YT + "Video unavailable. This video has been removed by the uploader", unavailable},
    {YT + "Video unavailable. This video is no longer available because the YouTube account associated with this "
          "video has been terminated.",
     unavailable},
    {YT + "Video unavailable. This video is no longer available due to a copyright claim by Some Label", unavailable},
    {YT + "Video unavailable. This video contains content from Some Label, who has blocked it in your country on "
          "copyright grounds",
     unavailable},
    {YT + "The uploader has not made this video available in your country", unavailable},
    {"ERROR: [dailymotion] x8abc: This video is not available from your location due to geo restriction", unavailable},
    {YT + "This live event will begin in 2 days.", unavailable},
    {YT + "Premieres in 6 hours", unavailable},
    // YouTube's generic "Video unavailable." first, the cause after it: the cause decides.
    {YT + "Video unavailable. This content isn't available, try again later. The current session has been "
          "rate-limited by YouTube for up to an hour. It is recommended to use `-t sleep` to add a delay between "
          "video requests to avoid exceeding the rate limit. For more information, refer to  "
          "https://github.com/yt-dlp/yt-dlp/wiki/Extractors#this-content-isnt-available-try-again-later",
     rate_limited},
    {YT + "Video unavailable. This content isn't available, try again later. Your account has been rate-limited by "
          "YouTube for up to an hour.",
     rate_limited},
    {YT + "Video unavailable. This content isn\u2019t available, try again later.", rate_limited},
    {YT + "Unable to download API page: HTTP Error 429: Too Many Requests (caused by <HTTPError 429: Too Many "
          "Requests>)",
     rate_limited},
    {YT + "Video unavailable. YouTube is requiring a captcha challenge before playback", bot_check},
    // YouTube refuses this network: the site's user can do what a bot check asks.
    {YT + "All player responses are invalid. Your IP is likely being blocked by Youtube", bot_check},
    // YouTube's player changed under yt-dlp: a newer one mends it.
    {YT + "Failed to extract any player response; please report this issue on  https://github.com/yt-dlp/yt-dlp/"
          "issues?q= , filling out the appropriate issue template.",
     downloader_outdated},
    {YT + "The page needs to be reloaded.", downloader_outdated},
    {YT + "Requested format is not available. Use --list-formats for a list of available formats", downloader_outdated},
    // In 2026 the usual end of a JavaScript challenge this yt-dlp could not solve.
    {YT + "No video formats found!; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , "
          "filling out the appropriate issue template. Confirm you are on the latest version using  yt-dlp -U",
     downloader_outdated},
    // Only an error line is read: warnings decide nothing (the job asks for
    // none, and these explain an error that follows them).
    {"WARNING: Only images are available for download. use --list-formats to see them", download_failed},
    {"WARNING: [youtube] No supported JavaScript runtime could be found.", download_failed},
    {"WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing.", download_failed},
    {YT + "This video is DRM protected", unavailable},
    {"Error solving n challenge request using \"deno\" provider: Error running deno process (returncode: 1): boom.",
     downloader_outdated},
    {"ERROR: [youtube] dQw4w9WgXcQ: Signature extraction failed: Some formats may be missing", downloader_outdated},
    {"ERROR: Unsupported URL: https://quenlow.example/not-a-video", not_a_video},
    {"ERROR: [generic] 'notaurl' is not a valid URL", not_a_video},
    {"ERROR: [youtube:truncated_id] dQw4w9W: Incomplete YouTube ID dQw4w9W. URL https://www.youtube.com/"
     "watch?v=dQw4w9W looks truncated.",
     not_a_video},
    {"ERROR: [youtube:truncated_url] Did you forget to quote the URL? Remember that & is a meta character in most "
     "shells",
     not_a_video},
    {YT + "This video does not exist.", not_a_video},
    {"ERROR: unable to download video data: HTTP Error 403: Forbidden", downloader_outdated},
    {YT + "Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403: Forbidden>)",
     downloader_outdated},
    // Another site's page refused: nothing YouTube changed, nothing a newer yt-dlp mends.
    {"ERROR: [vimeo] 76979871: Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403: "
     "Forbidden>)",
     download_failed},
    {"ERROR: [generic] x: Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: Not "
     "Found>)",
     not_a_video},
    {YT + "Unable to download API page: HTTPSConnection(host='www.youtube.com', port=443): Failed to resolve "
          "'www.youtube.com' ([Errno -3] Temporary failure in name resolution) (caused by TransportError(\"x\"))",
     network},
    {YT + "Unable to download API page: HTTPSConnection(host='www.youtube.com', port=443): Failed to resolve "
          "'www.youtube.com' ([Errno -5] No address associated with hostname)",
     network},
    {YT + "Unable to download API page: Failed to establish a new connection: [Errno 111] Connection refused "
          "(caused by TransportError(\"x\"))",
     network},
    {"ERROR: [download] Got error: 64 bytes read, 99936 more expected. Giving up after 1 retries", network},
    {YT + "Unable to download API page: RemoteDisconnected('Remote end closed connection without response')", network},
    {"ERROR: unable to download video data: The read operation timed out", network},
    // Two reasons in one line: the table's order decides.
    {YT + "Private video. HTTP Error 403: Forbidden", sign_in_required},
    // Nobody's words yet: never a wrong specific reason.
    {YT + "something YouTube has never said before", download_failed},
    {"", download_failed},
};

TEST(YtDlpFailure, EachRealMessageGivesTheReasonItsUserShouldHearInAnyCase) {
    for (const Case& c : CASES) {
        EXPECT_EQ(classify_ytdlp_error(c.line), c.reason) << c.line;
        EXPECT_EQ(classify_ytdlp_error(ascii_upper(c.line)), c.reason) << "upper case: " << c.line;
        EXPECT_EQ(classify_ytdlp_error(ascii_lower(c.line)), c.reason) << "lower case: " << c.line;
    }
}

// Words that others choose (an id, an address, a claimant's or a level's
// name) hold other rows' words: yt-dlp's and YouTube's own wording decides,
// and the specific cause wins over words inside a name.
TEST(YtDlpFailure, NamesAndAddressesThatOthersChooseNeverChooseTheReason) {
    const std::string HOSTILE_ID = "ERROR: [youtube] xCAPTCHAx12: ";
    const Case cases[] = {
        {YT + "Video unavailable. This video contains content from Captcha Records, who has blocked it in your "
              "country on copyright grounds",
         unavailable},
        {YT + "Video unavailable. This video contains content from Private Video Ltd, who has blocked it in your "
              "country on copyright grounds",
         unavailable},
        {YT + "Video unavailable. This video is no longer available due to a copyright claim by Rate-Limited Sound",
         unavailable},
        {YT + "This video is available to this channel's members on level: Not A Bot Club (or any higher level). "
              "Join this channel to get access to members-only content and other exclusive perks.",
         sign_in_required},
        {HOSTILE_ID + "Video unavailable. This video has been removed by the uploader", unavailable},
        {"ERROR: [generic] captchagamer: Unable to download webpage: HTTP Error 404: Not Found", not_a_video},
        {"ERROR: [generic] private-video-sale: Unable to download webpage: HTTP Error 404: Not Found", not_a_video},
        {"ERROR: Unsupported URL: https://shop.example/captcha/clip.html", not_a_video},
        {"ERROR: Unsupported URL: https://shop.example/rate-limited-sale", not_a_video},
        {"ERROR: [generic] x: Unable to download webpage: https://a.example/not-a-bot/ HTTP Error 404: Not Found",
         not_a_video},
        // yt-dlp's own wording for what an outdated yt-dlp (or its challenge
        // scripts) ends in.
        {YT + "Only images are available for download. use --list-formats to see them", downloader_outdated},
        {YT + "n challenge solving failed: Some formats may be missing.", downloader_outdated},
        {YT + "Signature solving failed: Some formats may be missing.", downloader_outdated},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_ytdlp_error(c.line), c.reason) << c.line;
    EXPECT_TRUE(facts_of(classify_ytdlp_error(YT + "n challenge solving failed: x")).newer_may_mend);
}

// A 403 on the media itself, with no extractor named, is YouTube's only when
// the job's address is YouTube's.
TEST(YtDlpFailure, AMedia403IsYouTubesOnlyForAYouTubeJob) {
    const std::string line = "ERROR: unable to download video data: HTTP Error 403: Forbidden";
    for (const char* url : {"https://www.youtube.com/watch?v=x", "https://youtu.be/x", "https://m.youtube.com/x"}) {
        EXPECT_EQ(classify_ytdlp_error(line, url), downloader_outdated) << url;
    }
    for (const char* url : {"https://vimeo.com/1", "https://evil.example/?u=https://www.youtube.com/watch",
                            "https://www.youtube.com.evil.example/watch"}) {
        EXPECT_EQ(classify_ytdlp_error(line, url), download_failed) << url;
    }
}

// A second try with a newer yt-dlp is for what YouTube changed, and only that.
TEST(YtDlpFailure, ANewerYtDlpIsTriedForWhatYouTubeChangedAlone) {
    const struct {
        std::string line;
        bool newer_may_mend;
    } rows[] = {
        {YT + "Sign in to confirm you're not a bot.", true},
        {YT + "No video formats found!", true},
        {"ERROR: unable to download video data: HTTP Error 403: Forbidden", true},
        {"ERROR: [vimeo] 1: Unable to download webpage: HTTP Error 403: Forbidden", false},
        {YT + "Video unavailable. This content isn't available, try again later.", false},
        {YT + "Private video.", false},
        {YT + "something YouTube has never said before", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(facts_of(classify_ytdlp_error(row.line)).newer_may_mend, row.newer_may_mend) << row.line;
    }
}

TEST(YtDlpFailure, AHugeLineOrANulChangesNothingButWhereItIsRead) {
    using namespace std::string_literals;
    const std::string padding(std::size_t{10} * 1024 * 1024, 'x');
    EXPECT_EQ(classify_ytdlp_error("ERROR: " + padding + " HTTP Error 429: Too Many Requests"), rate_limited);
    EXPECT_EQ(classify_ytdlp_error("ERROR: [youtube] a\0b: Video unavailable"s), unavailable);
}

}  // namespace
}  // namespace kaldri

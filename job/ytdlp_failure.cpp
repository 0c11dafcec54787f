#include "ytdlp_failure.h"

#include <string>

#include "ascii_case.h"

namespace kaldri {
namespace {

// Which lines a row reads: any, or only what YouTube refused (its player,
// its pages or its media). The same words from another site's page say
// nothing about YouTube, and no newer yt-dlp mends them.
enum class Scope { any, youtube };

struct Row {
    std::string_view fragment;  // lower case, with a plain apostrophe
    FailureReason reason;
    Scope scope = Scope::any;
};

using enum FailureReason;

// The specific first: YouTube starts many refusals with its generic "Video
// unavailable." and then says why (a rate limit, a captcha), and "Sign in to
// confirm your age" is no bot check.
// Each fragment is yt-dlp's or YouTube's own wording, long enough that no
// name can hold it by chance; what others choose (the id, an address, a
// claimant's or a members' level's name) is taken out of the line first.
constexpr Row ROWS[] = {
    {"confirm you're not a bot", bot_check},
    {"requiring a captcha", bot_check},
    {"your ip is likely being blocked", bot_check},
    {"confirm your age", sign_in_required},
    {"members-only content", sign_in_required},
    {"private video.", sign_in_required},
    {"this video is private", sign_in_required},
    {"only available for registered users", sign_in_required},
    {"login details are needed", sign_in_required},
    // "This content isn't available, try again later. The current session
    // has been rate-limited by YouTube for up to an hour."
    {"isn't available, try again later", rate_limited},
    {"has been rate-limited", rate_limited},
    {"http error 429", rate_limited},
    {"not available from your location", unavailable},
    {"not made this video available in your country", unavailable},
    {"blocked it in your country", unavailable},
    {"video unavailable", unavailable},
    {"this video has been removed", unavailable},
    {"no longer available", unavailable},
    {"this live event will begin", unavailable},
    {"premieres in", unavailable},
    // Nobody can fetch it: the nearest the site's user can act on.
    {"drm protected", unavailable},
    // yt-dlp's older texts for a challenge it could not solve; today's come
    // as warnings, and the error they end in is "No video formats found!".
    {"signature extraction failed", downloader_outdated},
    // What an outdated yt-dlp, or an outdated set of its challenge scripts,
    // ends in: a newer one may mend it.
    {"only images are available", downloader_outdated},
    {"n challenge solving failed", downloader_outdated},
    {"signature solving failed", downloader_outdated},
    {"nsig extraction failed", downloader_outdated},
    {"error solving n challenge", downloader_outdated},
    {"no video formats found", downloader_outdated},
    {"failed to extract any player response", downloader_outdated},
    {"the page needs to be reloaded", downloader_outdated},
    {"requested format is not available", downloader_outdated},
    {"http error 403", downloader_outdated, Scope::youtube},
    {"unsupported url", not_a_video},
    {"unsupported address", not_a_video},
    {"is not a valid url", not_a_video},
    {"looks truncated", not_a_video},
    {"did you forget to quote the url", not_a_video},
    {"this video does not exist", not_a_video},
    {"http error 404", not_a_video},
    {"name or service not known", network},
    {"temporary failure in name resolution", network},
    {"no address associated with hostname", network},
    {"nodename nor servname provided", network},
    {"failed to resolve", network},
    {"connection refused", network},
    {"network is unreachable", network},
    {"no route to host", network},
    {"connection reset by peer", network},
    {"remote end closed connection", network},
    {"more expected", network},
    {"timed out", network},
};

constexpr std::string_view EXTRACTOR_PREFIX = "error: [";

// "ERROR: [vimeo] 123: ..." names the extractor that failed. A line with no
// name, or "[download]"'s, is the download of the job's own media: YouTube's
// when the job's address is.
bool is_youtubes(std::string_view text, bool youtube_job) {
    if (!text.starts_with(EXTRACTOR_PREFIX)) return youtube_job;
    const std::string_view name = text.substr(EXTRACTOR_PREFIX.size());
    if (name.starts_with("download]")) return youtube_job;
    return name.starts_with("youtube");
}

// Whether a job's address is YouTube's.
bool youtube_address(std::string_view url) {
    for (const std::string_view host : {"://www.youtube.com/", "://youtube.com/", "://m.youtube.com/",
                                        "://music.youtube.com/", "://youtu.be/", "://www.youtube-nocookie.com/"}) {
        const auto at = url.find(host);
        if (at != std::string_view::npos && url.substr(0, at).find('/') == std::string_view::npos) return true;
    }
    return false;
}

// Takes out of `text` what `from` starts and `to` ends (`to` kept), each
// time: a name between two of yt-dlp's or YouTube's own words.
void drop_between(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
        const std::size_t start = at + from.size();
        const std::size_t end = to.empty() ? text.size() : text.find(to, start);
        if (end == std::string::npos) return;
        text.erase(start, end - start);
        at = start;
    }
}

// The line with what others chose taken out: the id after "[extractor] ",
// every address, and the names YouTube puts in its sentences.
std::string own_words(std::string text) {
    if (text.starts_with(EXTRACTOR_PREFIX)) {
        const std::size_t bracket = text.find("] ");
        const std::size_t colon = bracket == std::string::npos ? bracket : text.find(": ", bracket + 2);
        if (colon != std::string::npos && text.find(' ', bracket + 2) >= colon) {
            text.erase(bracket + 2, colon + 2 - (bracket + 2));
        }
    }
    for (const std::string_view scheme : {"http://", "https://"}) {
        for (std::size_t at = 0; (at = text.find(scheme, at)) != std::string::npos;) {
            const std::size_t end = text.find_first_of(" \t", at);
            text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    drop_between(text, "content from ", ", who has");
    drop_between(text, "copyright claim by ", "");
    drop_between(text, "on level: ", " (or any higher level)");
    return text;
}

// YouTube sometimes sends a typographic apostrophe (U+2019) where yt-dlp
// and the rows use "'".
std::string with_plain_apostrophes(std::string_view text) {
    constexpr std::string_view typographic = "\xE2\x80\x99";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t at = text.find(typographic);
        out.append(text.substr(0, at));
        if (at == std::string_view::npos) break;
        out.push_back('\'');
        text.remove_prefix(at + typographic.size());
    }
    return out;
}

}  // namespace

FailureReason classify_ytdlp_error(std::string_view error, std::string_view job_url) {
    const std::string lower = with_plain_apostrophes(ascii_lower(error));
    // A warning explains an error that follows it; it decides nothing.
    if (lower.starts_with("warning:")) return download_failed;
    const bool youtubes = is_youtubes(lower, youtube_address(ascii_lower(job_url)));
    const std::string text = own_words(lower);
    for (const Row& row : ROWS) {
        if (row.scope == Scope::youtube && !youtubes) continue;
        if (text.find(row.fragment) != std::string::npos) return row.reason;
    }
    return download_failed;
}

}  // namespace kaldri

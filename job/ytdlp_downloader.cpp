#include "ytdlp_downloader.h"

#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include "ascii_case.h"
#include "child_process.h"
#include "control_chars.h"
#include "program_places.h"
#include "ytdlp_failure.h"
#include "ytdlp_progress.h"

namespace kaldri {
namespace {

constexpr std::string_view ERROR_PREFIX = "ERROR:";

// yt-dlp also takes local files and search pseudo-addresses; only web pages
// may reach it.
bool is_web_address(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    const std::string scheme = ascii_lower(url.substr(0, colon));
    return scheme == "http" || scheme == "https";
}

// A NUL in what yt-dlp printed shows as U+FFFD: the failure's text is read
// as a C string on its way to the page, which would end there.
std::string with_nul_shown(const std::string& line) {
    std::string shown;
    shown.reserve(line.size());
    for (const char c : line) {
        if (c == '\0') {
            shown += "\xEF\xBF\xBD";
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

std::vector<std::string> ytdlp_arguments(const YtDlpChoice& ytdlp, const std::string& url,
                                         const std::filesystem::path& output_template) {
    // Quiet but for the progress, one line per update in a form of our own.
    std::vector<std::string> args = {
        "-f",
        YtDlpDownloader::FORMAT,
        "-o",
        output_template.string(),
        "--no-playlist",
        "--quiet",
        "--no-warnings",
        "--progress",
        "--newline",
        "--progress-template",
        ytdlp_progress_template(),
        "--ignore-config",
    };
    if (ytdlp.scripts_cache) {
        // A yt-dlp without YouTube's challenge scripts fetches them from
        // yt-dlp's own releases, checked against the hashes in its source,
        // and keeps them for the next job.
        args.insert(args.end(), {"--remote-components", "ejs:github", "--cache-dir", ytdlp.scripts_cache->string()});
    } else {
        // Nothing kept between jobs outside the job's folder.
        args.emplace_back("--no-cache-dir");
    }
    if (ytdlp.deno) {
        args.emplace_back("--js-runtimes");
        args.push_back("deno:" + ytdlp.deno->string());
    }
    // "--" ends the options: an address that starts with "-" stays an address.
    args.emplace_back("--");
    args.push_back(url);
    return args;
}

void YtDlpDownloader::download(const std::string& url, const std::filesystem::path& output_template,
                               YtDlpLogger& logger, JobTicket& job) {
    if (has_control_character(url)) {
        throw DownloadError("unsupported address (it holds a control character)", FailureReason::not_a_video);
    }
    if (!is_web_address(url)) {
        throw DownloadError("unsupported address (only http and https): " + url, FailureReason::not_a_video);
    }

    // A failure that a newer yt-dlp typically mends runs once more with the
    // newest stable the helper can get, then once with a nightly build: the
    // fix often lands there hours after the breakage. The last failure is
    // the one the page hears.
    YtDlpChoice ytdlp = source_.choose(job);
    std::optional<DownloadError> failed;
    const auto attempt = [&](const YtDlpChoice& choice) {
        try {
            run(choice, url, output_template, logger, job);
            return true;
        } catch (const DownloadError& failure) {
            if (!facts_of(failure.reason()).newer_may_mend) throw;
            failed = failure;
            return false;
        }
    };
    if (attempt(ytdlp)) return;
    // A yt-dlp that runs JavaScript ran without Deno while Deno was on its
    // way: with it, once more.
    if (!ytdlp.deno && ytdlp.version.date >= YTDLP_JS_RUNTIMES_SINCE) {
        if (auto with_deno = source_.renew_with_deno(ytdlp, job)) {
            if (attempt(*with_deno)) return;
            ytdlp = std::move(*with_deno);
        }
    }
    if (auto newer = source_.renew_after_failure(ytdlp, job)) {
        if (attempt(*newer)) return;
        ytdlp = std::move(*newer);
    }
    if (auto nightly = source_.renew_from_nightly(ytdlp, job)) {
        if (attempt(*nightly)) return;
    }
    throw *failed;
}

void YtDlpDownloader::run(const YtDlpChoice& ytdlp, const std::string& url,
                          const std::filesystem::path& output_template, YtDlpLogger& logger, JobTicket& job) {
    std::optional<std::string> last_error;
    // What yt-dlp and Deno keep for a moment goes into the job's folder too,
    // and goes with it.
    const std::filesystem::path folder = output_template.parent_path();
    const ChildBox box = ytdlp_box(ytdlp, folder, confinement_.writable);
    const BoxChoice boxed = box_choice(confinement_, ytdlp);
    const ChildExit exit = run_child({
        .program = ytdlp.program.string(),
        .args = ytdlp_arguments(ytdlp, url, output_template),
        .environment = {{"PATH", path_variable_of(ytdlp.child_path)},
                        {"TMPDIR", folder.string()},
                        {"DENO_DIR", (folder / ".deno").string()},
                        {"XDG_CACHE_HOME", (folder / ".cache").string()}},
        .on_stdout_line =
            [&](const std::string& line) {
                if (const auto progress = parse_ytdlp_progress(line)) {
                    job.report(progress->done_bytes, progress->total_bytes);
                }
            },
        .on_stderr_line =
            [&](const std::string& line) {
                if (line.compare(0, ERROR_PREFIX.size(), ERROR_PREFIX) != 0) return;
                logger.error(line);
                last_error = with_nul_shown(line);
            },
        .stopper = &job.child_stopper(),
        .box = boxed.boxed ? &box : nullptr,
        .landlock_abi = boxed.landlock_abi,
    });
    job.throw_if_cancelled();

    if (exit.signaled) {
        throw std::runtime_error("yt-dlp was killed by signal " + std::to_string(exit.code) + " (" +
                                 ::strsignal(exit.code) + ")");
    }
    if (exit.code == 1) {
        // The last error line says why; with none, yt-dlp said nothing the page could act on.
        if (!last_error) throw DownloadError("yt-dlp exited with status 1");
        throw DownloadError(*last_error, classify_ytdlp_error(*last_error, url));
    }
    if (exit.code != 0) throw std::runtime_error("yt-dlp exited with status " + std::to_string(exit.code));
}

}  // namespace kaldri

#include "ytdlp_downloader.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include "ascii_case.h"
#include "child_process.h"
#include "control_chars.h"
#include "ytdlp_progress.h"

namespace kaldri {
namespace {

constexpr const char* PROGRAM = "yt-dlp";
constexpr std::string_view ERROR_PREFIX = "ERROR:";

// yt-dlp also takes local files and search pseudo-addresses; only web pages
// may reach it.
bool is_web_address(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    const std::string scheme = ascii_lower(url.substr(0, colon));
    return scheme == "http" || scheme == "https";
}

}  // namespace

void YtDlpDownloader::download(const std::string& url, const std::filesystem::path& output_template,
                               _YTLogger& logger, JobTicket& job) {
    if (has_control_character(url)) throw DownloadError("unsupported address (it holds a control character)");
    if (!is_web_address(url)) throw DownloadError("unsupported address (only http and https): " + url);

    const auto program = find_program(places_.search_dirs, PROGRAM);
    if (!program) throw std::runtime_error("yt-dlp not found; install it and try again");

    // "--" ends the options: an address that starts with "-" stays an address.
    // Quiet but for the progress, one line per update in a form of our own.
    const std::vector<std::string> args = {
        "-f", FORMAT, "-o", output_template.string(), "--no-playlist", "--quiet", "--no-warnings",
        "--progress", "--newline", "--progress-template", ytdlp_progress_template(), "--ignore-config", "--", url,
    };
    std::optional<std::string> last_error;
    const ChildExit exit = run_child({
        .program = program->string(),
        .args = args,
        .environment = {{"PATH", path_variable_of(child_path_dirs(program->parent_path(), places_.path_dirs))}},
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
                last_error = line;
            },
        .stopper = &job.child_stopper(),
    });
    job.throw_if_cancelled();

    if (exit.signaled) {
        throw std::runtime_error("yt-dlp was killed by signal " + std::to_string(exit.code) + " (" +
                                 ::strsignal(exit.code) + ")");
    }
    if (exit.code == 1) throw DownloadError(last_error.value_or("yt-dlp exited with status 1"));
    if (exit.code != 0) throw std::runtime_error("yt-dlp exited with status " + std::to_string(exit.code));
}

}  // namespace kaldri

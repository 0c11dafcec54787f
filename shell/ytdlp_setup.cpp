#include "ytdlp_setup.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper_gui.h"
#include "local_ytdlp_source.h"
#include "ytdlp_check.h"
#ifdef KALDRI_FETCH_TOOLS
#include "data_folder.h"
#include "https_fetch.h"
#include "release_assets.h"
#include "release_key.h"
#include "release_signature.h"
#include "tool_fetcher.h"
#include "tool_keeper.h"
#include "tool_store.h"
#endif

namespace kaldri {
namespace {

#ifdef KALDRI_FETCH_TOOLS
// The latest release's files of each tool.
constexpr const char* YTDLP_RELEASES = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";
constexpr const char* DENO_RELEASES = "https://github.com/denoland/deno/releases/latest/download/";
// yt-dlp's nightly builds, signed by the same key as its releases.
constexpr const char* YTDLP_NIGHTLY_RELEASES =
    "https://github.com/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/";
// GitHub, and the hosts it serves release files from; no other.
const std::vector<std::string> RELEASE_HOSTS = {"github.com", "objects.githubusercontent.com",
                                                "release-assets.githubusercontent.com"};
#endif

const LocalTools& local_tools() {
    static VersionProbe probe;
    static const LocalTools tools(program_places(QCoreApplication::applicationDirPath().toStdString(),
                                                 std::getenv("PATH"), platform_program_dirs()),
                                  probe);
    return tools;
}

YtDlpSetup local_only() {
    static LocalYtDlpSource source(local_tools());
    return {source, [] { return check_ytdlp(local_tools(), std::chrono::system_clock::now()); }, [] {},
            [](KALDRIHelperGUI&) {}};
}

}  // namespace

YtDlpSetup built_in_ytdlp(const ActivityLog& activity, std::function<void(const std::string&)> diagnostics) {
#ifdef KALDRI_FETCH_TOOLS
    const auto folder = default_tools_folder();
    if (!folder) {
        diagnostics("no home folder to keep yt-dlp in; using the computer's own");
        return local_only();
    }
    static const ToolStore store(*folder);
    static const HttpsFetch fetch([] {
        FetchSettings settings;
        settings.hosts = RELEASE_HOSTS;
        return settings;
    }());
    static const ReleaseSigningKey key{std::string(ytdlp_release_key()), diagnostics};
    static const ToolFetcher fetcher(fetch, store, key, {YTDLP_RELEASES, DENO_RELEASES, YTDLP_NIGHTLY_RELEASES});
    static ToolKeeper keeper(local_tools(), store, fetcher, ytdlp_asset(), deno_asset(), activity,
                             std::move(diagnostics));
    return {keeper, [] { return keeper.startup_warnings(std::chrono::system_clock::now()); }, [] { keeper.start(); },
            [](KALDRIHelperGUI& window) {
                keeper.set_observer(
                    [&window](const std::optional<ToolFetchProgress>& progress) { window.set_tool_fetch(progress); });
            }};
#else
    (void)activity;
    (void)diagnostics;
    return local_only();
#endif
}

}  // namespace kaldri

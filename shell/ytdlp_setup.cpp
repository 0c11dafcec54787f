/*
 * Builds the yt-dlp setup that jobs use, as a source plus three callbacks for warnings, start and
 * window. A build that fetches tools wires store, fetcher and keeper together; without a tools
 * folder, or in a build without fetching, it takes the computer's own programs. The objects are
 * function statics, so the returned callbacks can use them without owning them.
 */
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
#include "release_key.h"
#include "release_signature.h"
#include "tool_fetcher.h"
#include "tool_keeper.h"
#include "tool_store.h"
#include "tool_table.h"
#include "tools_config.h"
#endif

namespace kaldri {
namespace {

#ifdef KALDRI_FETCH_TOOLS
// Every address and bound of the tools layer.
ToolsConfig built_in_tools_config() {
    ToolsConfig config;
    // The latest release's files of each tool; yt-dlp's nightly builds are
    // signed by the same key as its releases.
    config.sites = {"https://github.com/yt-dlp/yt-dlp/releases/latest/download/",
                    "https://github.com/denoland/deno/releases/latest/download/",
                    "https://github.com/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/"};
    // GitHub, and the hosts it serves release files from; no other.
    config.fetch.hosts = {"github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};
    return config;
}
#endif

// The search places are worked out on the first call and kept, so a later change of PATH or HOME
// has no effect. The application object must exist by then, since its folder is one of the places.
const LocalTools& local_tools() {
    static VersionProbe probe;
    static const LocalTools tools(program_places(QCoreApplication::applicationDirPath().toStdString(),
                                                 std::getenv("PATH"), platform_program_dirs(std::getenv("HOME"))),
                                  probe);
    return tools;
}

YtDlpSetup local_only() {
    // Nothing is fetched here, so the start and window callbacks are empty.
    static LocalYtDlpSource source(local_tools());
    return {source, [] { return check_ytdlp(local_tools(), std::chrono::system_clock::now()); }, [] {},
            [](KALDRIHelperGUI&) {}};
}

}  // namespace

YtDlpSetup built_in_ytdlp(const ActivityLog& activity, const std::function<void(const std::string&)>& diagnostics) {
#ifdef KALDRI_FETCH_TOOLS
    const auto folder = default_tools_folder();
    if (!folder) {
        diagnostics("no home folder to keep yt-dlp in; using the computer's own");
        return local_only();
    }
    // Each static is built before those that take it, and statics are destroyed in reverse, so the
    // keeper goes first. A second call reuses them and ignores its own arguments.
    static const ToolsConfig config = built_in_tools_config();
    static const ToolStore store(*folder);
    static const HttpsFetch fetch(config.fetch);
    static const ReleaseSigningKey key{std::string(ytdlp_release_key()), diagnostics};
    static const ToolFetcher fetcher(fetch, store, key, config.sites, config.limits);
    static ToolKeeper keeper(local_tools(), store, fetcher, row_of(Tool::ytdlp).built_in_asset(),
                             row_of(Tool::deno).built_in_asset(), activity, diagnostics, config.times, config.shelf);
    return {keeper, [] { return keeper.startup_warnings(std::chrono::system_clock::now()); }, [] { keeper.start(); },
            [](KALDRIHelperGUI& window) {
                // The observer holds a reference to the window, which must live as long as the
                // observer may be called.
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

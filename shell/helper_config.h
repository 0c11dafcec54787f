#pragma once

#include <chrono>

#include "helper_gui.h"
#include "job_limits.h"
#include "listener_limits.h"
#include "system_proxies.h"
#include "ytdlp_config.h"

namespace kaldri {

// Every bound, address and interval of the helper, in one place: the entry
// point builds one and the helper hands each part to the layer that uses it.
struct HelperConfig {
    ListenerLimits listener;
    JobLimits job;
    YtDlpConfig ytdlp;   // a fetching build's tools: their sites, hosts, bounds and times
    WindowTimes window;  // how often the window shows what changes
    // The system's proxy settings for the upload (the tools' fetch has its
    // own in `ytdlp`): macOS's network settings; none elsewhere, where the
    // environment names the proxy.
    ProxySource proxies;
};

// The helper as it ships.
inline HelperConfig built_in_config() {
    HelperConfig config;
    config.ytdlp = built_in_ytdlp_config();
#ifdef __APPLE__
    config.proxies = read_system_proxies;
    config.ytdlp.proxies = read_system_proxies;
#endif
    // A line after a quiet spell shows at once; in a flood of requests the
    // log refreshes four times a second, which still reads as live and keeps
    // the UI thread from spending a core on laying out lines nobody can read
    // that fast.
    config.window.log_refresh = std::chrono::milliseconds(250);
    return config;
}

}  // namespace kaldri

#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "version.h"

// Built-in settings of the helper. The helper has no configuration file and no
// command line: only the entry point reads these, everything else receives
// them as constructor arguments.
namespace kaldri {

inline constexpr int PORT = 58734;
inline constexpr const char* SERVICE = "kaldri-quenlow";

// The site's web application; the real site's name replaces it before a
// release, as it does SITE_HOST (version.h).
inline constexpr const char* APP_ORIGIN = "https://app.quenlow.example";

// The system the helper runs on, as its first start-up line names it: a
// user who copies the log for support reports the right one.
#ifdef __APPLE__
inline constexpr const char* PLATFORM = "macOS";
#else
inline constexpr const char* PLATFORM = "Linux";
#endif

inline std::string site_origin() { return std::string("https://") + SITE_HOST; }

// The only origins whose pages may talk to the helper, in order of precedence.
// A development build's local pages, http://localhost and http://127.0.0.1 on
// each of `ports` ("8080,5173"); none in a release.
inline std::vector<std::string> development_origins(std::string_view ports = DEV_ORIGIN_PORTS) {
    std::vector<std::string> origins;
    while (!ports.empty()) {
        const std::string_view port = ports.substr(0, ports.find(','));
        ports.remove_prefix(std::min(ports.size(), port.size() + 1));
        if (port.empty()) continue;
        origins.push_back("http://localhost:" + std::string(port));
        origins.push_back("http://127.0.0.1:" + std::string(port));
    }
    return origins;
}

inline std::vector<std::string> allowed_origins() {
    std::vector<std::string> origins{site_origin(), APP_ORIGIN, "http://127.0.0.1:" + std::to_string(PORT),
                                     "http://localhost:" + std::to_string(PORT)};
    for (auto& origin : development_origins()) origins.push_back(std::move(origin));
    return origins;
}

}  // namespace kaldri

#pragma once

#include <string>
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
inline std::vector<std::string> allowed_origins() {
    return {site_origin(), APP_ORIGIN, "http://127.0.0.1:" + std::to_string(PORT),
            "http://localhost:" + std::to_string(PORT)};
}

}  // namespace kaldri

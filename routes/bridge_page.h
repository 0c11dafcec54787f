#pragma once

#include <string>
#include <vector>

#include "route.h"

namespace kaldri {

// The bridge window, served from the helper's own origin: a page that the
// site's page opens on a click when its browser will not let it call the
// helper, and that relays its calls (routes/bridge/bridge.js). A page, its
// script and its style, each locked down by its headers: it runs only its
// own script, calls only the helper, and cannot be framed.
class BridgePage {
public:
    BridgePage(const std::string& title, const std::string& version, const std::vector<std::string>& allowed_origins);

    // Quick routes with no activity line. They refer to this object, which
    // must outlive whoever runs them.
    RouteTable routes() const;

private:
    Response page_;
    Response script_;
    Response style_;
};

}  // namespace kaldri

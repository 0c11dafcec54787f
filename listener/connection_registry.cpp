/*
 * Makes room at the limit through close_idle(), which lowers open_ before it returns.
 */
#include "connection_registry.h"

#include "http_session.h"

namespace kaldri {

bool ConnectionRegistry::make_room() {
    if (open_ < max_connections_) return true;
    if (idle_.empty()) return false;
    idle_.front()->close_idle();
    return open_ < max_connections_;
}

}  // namespace kaldri

#pragma once

#include <memory>

#include "api_server.h"

namespace kaldri {

// Serves on the calling thread until the listener stops. When it fails, the
// failure is thrown at once, so the window can show it at once: the server,
// whose handler thread may still be in a job, is let go to a thread of its
// own that waits for the job to end.
void serve_until_stopped(std::unique_ptr<ApiServer> server);

}  // namespace kaldri

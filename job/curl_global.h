#pragma once

namespace kaldri {

// libcurl's global set-up, once per process, before any handle: the uploader
// and the release fetch both call it. Any thread.
void init_curl_once();

}  // namespace kaldri

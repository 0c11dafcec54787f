#pragma once

#include <chrono>
#include <cstddef>

#include "https_fetch.h"
#include "system_proxies.h"
#include "tool_fetcher.h"

namespace kaldri {

// When the keeper checks for new releases.
struct KeeperTimes {
    // The first check waits this long after start, so that it does not
    // compete with the helper's own start; a job with no yt-dlp at all does
    // not wait for it.
    std::chrono::milliseconds first_check_delay = std::chrono::seconds(3);
    std::chrono::milliseconds check_interval = std::chrono::hours(24);
    // After a failure, the next try comes after this, doubled each time up
    // to the check interval.
    std::chrono::milliseconds first_retry = std::chrono::minutes(5);
    // A failed job asks for a check unless one succeeded this recently; the
    // nightly build is asked for at most this often.
    std::chrono::milliseconds recheck_gap = std::chrono::minutes(10);
};

// What the keeper keeps and how often it tells.
struct ShelfLimits {
    // The version in use and the one before it, for a rollback by hand.
    std::size_t versions_kept = 2;
    // A fetch's progress reaches the window and the jobs at most this often.
    std::chrono::milliseconds progress_interval{100};
};

// Every bound and address of the tools layer, in one place: the entry point
// builds one, as it builds the listener's limits, and hands each part to
// the part of the layer that uses it.
struct ToolsConfig {
    ReleaseSites sites;
    FetchSettings fetch;  // the trusted hosts, certificate authorities and time limits
    FetchLimits limits;   // how much a list, a signature, an archive and its unpacking may hold
    KeeperTimes times;
    ShelfLimits shelf;
    ProxySource proxies;  // the system's proxy settings; none names only the environment's
};

}  // namespace kaldri

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "system_proxies.h"

namespace kaldri {

class Sha256;

struct FetchSettings {
    // The only hosts a fetch may ask, the address it starts at and every one
    // it is redirected to (lower case, exactly; no pattern).
    std::vector<std::string> hosts;
    // The certificate authorities to trust; the system's when empty.
    std::filesystem::path ca_file;
    std::chrono::seconds connect_timeout{30};
    // A fetch that moves no byte for this long has stalled.
    std::chrono::seconds stall_timeout{30};
    // No fetch lasts longer than this, however slowly it moves.
    std::chrono::seconds total_timeout{std::chrono::minutes(20)};
    // At most this many redirects from the address asked for to its file.
    int max_redirects = 5;
    // A file's transfer that breaks goes on from where it stopped this many
    // times at most; then the fetch has failed.
    int max_resumes = 3;
};

// Bytes done and, when the server said, in all.
using FetchProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// GET over https alone, from the trusted hosts alone, redirects included (a
// few, each to https and a trusted host), through the proxy that the usual
// variables name, or else the system's settings. Each fetch is bounded in size and time, redirects and all.
// Throws FetchFailed saying what went wrong. Any thread; one fetch at a time
// per call.
class HttpsFetch {
public:
    // `proxies` are the system's, read at each request; none names only the
    // environment's.
    explicit HttpsFetch(FetchSettings settings = {}, ProxySource proxies = {});

    // The body, `max_bytes` at most.
    std::string text(const std::string& url, std::uint64_t max_bytes) const;

    // Where `url` redirects to, without going there: a "latest" address
    // names the release it stands for. None when it answers without a
    // redirect.
    std::optional<std::string> redirect(const std::string& url) const;

    // Writes the body to `file` (made anew) and into `hash` as it comes.
    // `sha256` is the whole file's, known before: a body that a server ended
    // only by closing its connection (which a cut looks like) is whole when
    // it matches, and asked on for when it does not.
    void to_file(const std::string& url, const std::filesystem::path& file, std::uint64_t max_bytes,
                 const std::string& sha256, Sha256& hash, const FetchProgress& progress) const;

private:
    SystemProxies system_proxies() const;

    FetchSettings settings_;
    ProxySource proxies_;
};

}  // namespace kaldri

#include "system_proxies.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "ascii_case.h"
#include "join.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

// Never through a proxy: an upload to this computer itself.
constexpr std::string_view LOOPBACK = "localhost,127.0.0.1,::1";
// A start-up line shows this much of an auto-configuration file's address.
constexpr std::size_t ADDRESS_CHARS_SHOWN = 120;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string scheme_of(const std::string& url) {
    const auto colon = url.find("://");
    return colon == std::string::npos ? std::string() : ascii_lower(url.substr(0, colon));
}

// As libcurl reads the environment: https_proxy (or HTTPS_PROXY) for https,
// http_proxy (lower case only) for http, all_proxy (or ALL_PROXY) for both.
bool environment_names_proxy(const std::string& scheme, const EnvironmentLookup& environment) {
    if (scheme == "https" && (environment("https_proxy") || environment("HTTPS_PROXY"))) return true;
    if (scheme == "http" && environment("http_proxy")) return true;
    return environment("all_proxy") || environment("ALL_PROXY");
}

bool is_dotted_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// One of the settings' exceptions as libcurl's no_proxy reads it: a host
// or domain ("*.local" and ".local" are "local", which takes its
// subdomains too), or an address range written out ("169.254/16" is
// "169.254.0.0/16"). None for a pattern libcurl has no way to say.
std::optional<std::string> no_proxy_entry(std::string_view exception) {
    std::string_view entry = trimmed(exception);
    if (entry.starts_with("*.")) {
        entry.remove_prefix(2);
    } else if (entry.starts_with('.')) {
        entry.remove_prefix(1);
    }
    if (entry.empty() || entry.find_first_of("*, ") != std::string_view::npos) return std::nullopt;
    const auto slash = entry.find('/');
    if (slash == std::string_view::npos) return std::string(entry);
    const std::string_view address = entry.substr(0, slash);
    if (!is_dotted_digits(address)) return std::string(entry);  // an IPv6 range, as written
    std::string padded(address);
    for (auto dots = std::count(address.begin(), address.end(), '.'); dots < 3; ++dots) padded += ".0";
    return padded + std::string(entry.substr(slash));
}

std::optional<std::string> host_and_port(const ProxySetting& setting) {
    const std::string_view host = trimmed(setting.host);
    if (!setting.enabled || host.empty() || setting.port <= 0 || setting.port > 65535) return std::nullopt;
    const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
    return (bare_ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(setting.port);
}

}  // namespace

SystemProxies system_proxies_from(const ProxySetting& http, const ProxySetting& https,
                                  std::vector<std::string> exceptions, const std::optional<std::string>& auto_config) {
    SystemProxies proxies;
    proxies.http = host_and_port(http);
    proxies.https = host_and_port(https);
    proxies.exceptions = std::move(exceptions);
    if (auto_config && !trimmed(*auto_config).empty()) proxies.auto_config = std::string(trimmed(*auto_config));
    return proxies;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing here sets the environment
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

ProxyChoice choose_proxy(const std::string& url, const SystemProxies& system, const EnvironmentLookup& environment) {
    const std::string scheme = scheme_of(url);
    ProxyChoice choice;
    std::vector<std::string> direct;
    if (environment_names_proxy(scheme, environment)) {
        // libcurl takes the environment's proxy; its no_proxy is kept, as
        // setting ours would replace it.
        auto listed = environment("no_proxy");
        if (!listed) listed = environment("NO_PROXY");
        if (listed && trimmed(*listed) == "*") {
            choice.no_proxy = "*";
            return choice;
        }
        if (listed) direct.emplace_back(trimmed(*listed));
    } else {
        const auto& proxy = scheme == "https" ? system.https : scheme == "http" ? system.http : std::nullopt;
        if (proxy) choice.proxy = "http://" + *proxy;
        for (const auto& exception : system.exceptions) {
            if (auto entry = no_proxy_entry(exception)) direct.push_back(std::move(*entry));
        }
    }
    direct.emplace_back(LOOPBACK);
    choice.no_proxy = join(direct, ",");
    return choice;
}

std::optional<std::string> auto_config_line(const SystemProxies& system) {
    if (!system.auto_config) return std::nullopt;
    return "[INFO] The system's proxy settings name an automatic configuration file (" +
           as_one_line(cut_chars(*system.auto_config, ADDRESS_CHARS_SHOWN)) +
           "), which the helper does not follow: uploads and the tools' downloads use the proxies the settings name "
           "beside it, or go direct";
}

}  // namespace kaldri

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaldri {

// The proxies the system's network settings name, which a program started
// from the Dock (no shell, no environment of the user's) would never see
// otherwise.
struct SystemProxies {
    std::optional<std::string> http;   // "host:port"
    std::optional<std::string> https;  // "host:port"
    // Hosts, domains and address ranges that go direct, as the settings list them.
    std::vector<std::string> exceptions;
    // A proxy auto-configuration file's address: the helper does not run it.
    std::optional<std::string> auto_config;
};

// One proxy as the settings hold it: switched on, a host, a port.
struct ProxySetting {
    bool enabled = false;
    std::string host;
    long port = 0;
};

// The settings' parts as SystemProxies: a proxy only when it is switched
// on, names a host and a port in range.
SystemProxies system_proxies_from(const ProxySetting& http, const ProxySetting& https,
                                  std::vector<std::string> exceptions, const std::optional<std::string>& auto_config);

// What the helper reads them from: on macOS the current network location's
// settings (read_system_proxies); none elsewhere, where the environment
// alone names a proxy. Any thread.
using ProxySource = std::function<SystemProxies()>;
#ifdef __APPLE__
SystemProxies read_system_proxies();
#endif

// How one request goes: through `proxy` ("http://host:port"), or as
// libcurl reads the environment when none is set here; the hosts in
// `no_proxy` go direct either way.
struct ProxyChoice {
    std::optional<std::string> proxy;
    std::string no_proxy;
};

// Reads one environment variable; none when it is unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> environment_variable(const char* name);

// The choice for a request to `url`: the environment's proxy wins when it
// names one for the address's scheme (https_proxy, http_proxy, all_proxy, as
// libcurl reads them), with its no_proxy; else the system's for that scheme,
// with its exceptions. A loopback address never goes through a proxy.
ProxyChoice choose_proxy(const std::string& url, const SystemProxies& system, const EnvironmentLookup& environment);

// The start-up line for settings that name an auto-configuration file,
// which the helper does not follow; none otherwise.
std::optional<std::string> auto_config_line(const SystemProxies& system);

}  // namespace kaldri

// The proxy each request takes: the environment's, the system's settings',
// or none, and never one for this computer itself.
#include "system_proxies.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "curl_uploader.h"
#include "https_fetch.h"
#include "local_http.h"
#include "private_temp_dir.h"
#include "tool_errors.h"

namespace kaldri {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

// Checks how a request's proxy is chosen from environment variables and system settings, first as
// tables of choices, then with real transfers through servers on loopback. The tables give
// choose_proxy a map in place of the process's environment, by way of lookup, whose closure holds
// its own copy so that a temporary map may be passed; a name that is not in the map gives nullopt,
// not an empty string. The last test clears the real proxy variables, runs two uploads and a
// fetch, and compares what the proxy and the direct server each recorded.
EnvironmentLookup lookup(const Environment& environment) {
    return [environment](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

const SystemProxies CORPORATE =
    system_proxies_from({true, "proxy.corp", 3128}, {true, "secure.corp", 8443},
                        {"*.local", ".corp.example", "169.254/16", "10.*", "fe80::/10"}, std::nullopt);
// Ends each expected exception list but the "*" one, which already covers all hosts.
constexpr const char* LOOPBACK = "localhost,127.0.0.1,::1";

TEST(SystemProxies, EachRequestTakesTheEnvironmentsProxyOrElseTheSettingsAndNeverOneForThisComputer) {
    const struct {
        std::string what;
        std::string url;
        SystemProxies system;
        Environment environment;
        // Without a value the choice names no proxy itself. That is expected both for a direct
        // request and where the environment's own variable applies, so no_proxy is what tells
        // those rows apart.
        std::optional<std::string> proxy;
        std::string no_proxy;
    } cases[] = {
        {"the settings' https proxy, with their exceptions as libcurl reads them",
         "https://up.example/x",
         CORPORATE,
         {},
         "http://secure.corp:8443",
         std::string("local,corp.example,169.254.0.0/16,fe80::/10,") + LOOPBACK},
        {"the settings' http proxy",
         "http://up.example/x",
         CORPORATE,
         {},
         "http://proxy.corp:3128",
         std::string("local,corp.example,169.254.0.0/16,fe80::/10,") + LOOPBACK},
        {"no settings: direct", "https://up.example/x", {}, {}, std::nullopt, LOOPBACK},
        {"the environment's https_proxy wins, with its no_proxy",
         "https://up.example/x",
         CORPORATE,
         {{"https_proxy", "http://env:1"}, {"no_proxy", "intranet.example"}},
         std::nullopt,
         std::string("intranet.example,") + LOOPBACK},
        {"HTTPS_PROXY and NO_PROXY too",
         "https://up.example/x",
         CORPORATE,
         {{"HTTPS_PROXY", "http://env:1"}, {"NO_PROXY", "a.example,b.example"}},
         std::nullopt,
         std::string("a.example,b.example,") + LOOPBACK},
        {"http_proxy is only for http",
         "https://up.example/x",
         CORPORATE,
         {{"http_proxy", "http://env:1"}},
         "http://secure.corp:8443",
         std::string("local,corp.example,169.254.0.0/16,fe80::/10,") + LOOPBACK},
        {"all_proxy is for both",
         "http://up.example/x",
         CORPORATE,
         {{"all_proxy", "socks5://env:1"}},
         std::nullopt,
         LOOPBACK},
        {"no_proxy=* sends everything direct",
         "https://up.example/x",
         CORPORATE,
         {{"https_proxy", "http://env:1"}, {"no_proxy", "*"}},
         std::nullopt,
         "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxyChoice choice = choose_proxy(c.url, c.system, lookup(c.environment));
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.no_proxy, c.no_proxy);
    }
}

TEST(SystemProxies, OnlyAProxySwitchedOnWithAHostAndAPortInRangeCounts) {
    const struct {
        ProxySetting setting;
        std::optional<std::string> proxy;
    } cases[] = {
        {{true, "proxy.corp", 3128}, "proxy.corp:3128"},
        {{false, "proxy.corp", 3128}, std::nullopt},
        {{true, "  ", 3128}, std::nullopt},
        {{true, "proxy.corp", 0}, std::nullopt},
        {{true, "proxy.corp", 65536}, std::nullopt},
        {{true, "fd00::1", 8080}, "[fd00::1]:8080"},
    };
    // The setting is passed as the http one, so the result is read from http. Ports stop at 65535,
    // which makes 65536 the first one too high, and an IPv6 host gets brackets so that its colons
    // are not mixed up with the port's.
    for (const auto& c : cases) EXPECT_EQ(system_proxies_from(c.setting, {}, {}, std::nullopt).http, c.proxy);
    EXPECT_FALSE(auto_config_line(CORPORATE));
    const auto line = auto_config_line(system_proxies_from({}, {}, {}, "http://wpad.corp/proxy.pac"));
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("(http://wpad.corp/proxy.pac)"), std::string::npos) << *line;
}

// A proxy on loopback, as the system's settings would name one: the upload
// goes through it, as does the tools' fetch (its CONNECT refused here), and
// an upload to this computer goes direct, settings or not.
TEST(SystemProxies, TheSettingsProxyCarriesTheUploadAndTheFetchButNeverARequestToThisComputer) {
    // A variable set where the tests run would win over the settings below and take the requests
    // past the recording proxy.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe): before any thread of the test reads it
    }
    // Declared before the servers, whose handlers hold references to the mutex and both lists, so
    // that these outlive them.
    std::mutex mutex;
    std::vector<std::string> through_proxy;
    std::vector<std::string> direct;
    const auto recorder = [&mutex](std::vector<std::string>& seen, http::status status) {
        return [&mutex, &seen, status](const Request& request) {
            const std::lock_guard lock(mutex);
            seen.push_back(std::string(request.method_string()) + " " + std::string(request.target()));
            Response response{status, 11};
            response.body() = "{}";
            return response;
        };
    };
    // It answers a plain request itself, and refuses a tunnel.
    LocalHttp proxy([&](const Request& request) {
        return recorder(through_proxy,
                        request.method() == http::verb::connect ? http::status::forbidden : http::status::ok)(request);
    });
    LocalHttp server(recorder(direct, http::status::ok));
    const ProxySource source = [port = proxy.port()] {
        return system_proxies_from({true, "127.0.0.1", port}, {true, "127.0.0.1", port}, {}, std::nullopt);
    };

    const PrivateTempDir dir;
    std::ofstream(dir.path() / "audio.m4a") << "audio";
    CurlUploader uploader("https://quenlow.example", 10s, source);
    JobTicket first("first");
    // No server stands behind upload.example: the proxy answers 200 itself, so success already
    // shows that the upload went through it.
    EXPECT_EQ(uploader.upload("http://upload.example/up", "t", dir.path() / "audio.m4a", first).status, 200);
    JobTicket second("second");
    EXPECT_EQ(uploader.upload(server.url("/up"), "t", dir.path() / "audio.m4a", second).status, 200);

    FetchSettings fetch_settings;
    fetch_settings.hosts = {"releases.example"};
    HttpsFetch fetch(fetch_settings, source);
    // The proxy's 403 to CONNECT ends the fetch before any TLS starts.
    EXPECT_THROW(fetch.text("https://releases.example/SHA2-256SUMS", 1000), FetchFailed);

    const std::lock_guard lock(mutex);
    // A proxied plain request carries the whole URL as its target and a tunnel carries host and
    // port, while the direct upload below shows just its path.
    EXPECT_EQ(through_proxy,
              (std::vector<std::string>{"POST http://upload.example/up", "CONNECT releases.example:443"}));
    EXPECT_EQ(direct, std::vector<std::string>{"POST /up"});
}

}  // namespace
}  // namespace kaldri

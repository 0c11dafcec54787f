// The network settings' proxies, as System Settings › Network › Proxies
// holds them for the current location. Built on macOS alone: Apple's
// frameworks are not in the Linux check's cross-compiler.
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <array>

#include "system_proxies.h"

namespace kaldri {
namespace {

// Gives 0 for a key that is absent or holds no number, so a missing switch reads as off and a
// missing port as one host_and_port turns down.
long number_at(CFDictionaryRef settings, CFStringRef key) {
    const auto value = static_cast<CFNumberRef>(CFDictionaryGetValue(settings, key));
    long number = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID()) CFNumberGetValue(value, kCFNumberLongType, &number);
    return number;
}

std::optional<std::string> text_of(CFTypeRef value) {
    // The dictionary hands out untyped pointers and the cast below checks nothing, so the type is
    // tested first.
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
    const auto string = static_cast<CFStringRef>(value);
    // A host name or an address: well within this.
    std::array<char, 2048> buffer{};
    // Text that does not fit with its closing NUL (2047 bytes of UTF-8 at most) gives none, not a
    // shortened address.
    if (!CFStringGetCString(string, buffer.data(), buffer.size(), kCFStringEncodingUTF8)) return std::nullopt;
    return std::string(buffer.data());
}

std::optional<std::string> text_at(CFDictionaryRef settings, CFStringRef key) {
    return text_of(CFDictionaryGetValue(settings, key));
}

}  // namespace

SystemProxies read_system_proxies() {
    // A Copy function: this reference is ours to release, while the values read from the
    // dictionary are only borrowed.
    const CFDictionaryRef settings = CFNetworkCopySystemProxySettings();
    if (!settings) return {};
    const ProxySetting http{number_at(settings, kCFNetworkProxiesHTTPEnable) != 0,
                            text_at(settings, kCFNetworkProxiesHTTPProxy).value_or(""),
                            number_at(settings, kCFNetworkProxiesHTTPPort)};
    const ProxySetting https{number_at(settings, kCFNetworkProxiesHTTPSEnable) != 0,
                             text_at(settings, kCFNetworkProxiesHTTPSProxy).value_or(""),
                             number_at(settings, kCFNetworkProxiesHTTPSPort)};
    std::vector<std::string> exceptions;
    const auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(settings, kCFNetworkProxiesExceptionsList));
    if (list && CFGetTypeID(list) == CFArrayGetTypeID()) {
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
            // An entry that is not text is skipped, and the others still count.
            if (auto exception = text_of(CFArrayGetValueAtIndex(list, i))) exceptions.push_back(std::move(*exception));
        }
    }
    std::optional<std::string> auto_config;
    // With the switch off, auto_config stays empty even if an address is set.
    if (number_at(settings, kCFNetworkProxiesProxyAutoConfigEnable) != 0) {
        auto_config = text_at(settings, kCFNetworkProxiesProxyAutoConfigURLString);
    }
    // All that is used from here on was copied into strings and numbers, so nothing points into
    // the dictionary any more.
    CFRelease(settings);
    return system_proxies_from(http, https, std::move(exceptions), auto_config);
}

}  // namespace kaldri

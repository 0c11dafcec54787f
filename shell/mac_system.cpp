/*
 * Wraps the system's log and power assertions in plain C++ types, so a caller sees a refusal as an
 * empty optional.
 */
#include "mac_system.h"

#include <IOKit/pwr_mgt/IOPMLib.h>
#include <os/log.h>

#include "version.h"

namespace kaldri::mac {

void write_unified_log(const std::string& line) {
    // Created once, on the first call, and reused for later lines.
    static const os_log_t log = os_log_create(APP_ID, "diagnostics");
    // Public: the lines are the helper's own words, never a page's secrets.
    os_log_with_type(log, OS_LOG_TYPE_DEFAULT, "%{public}s", line.c_str());
}

std::optional<std::uint32_t> begin_no_idle_sleep(const char* why) {
    const CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, why, kCFStringEncodingUTF8);
    if (!name) return std::nullopt;
    IOPMAssertionID id = 0;
    const IOReturn result =
        IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep, kIOPMAssertionLevelOn, name, &id);
    // Released before the result is checked, so neither return below leaks the string.
    CFRelease(name);
    if (result != kIOReturnSuccess) return std::nullopt;
    return id;
}

void end_no_idle_sleep(std::uint32_t assertion) { IOPMAssertionRelease(assertion); }

}  // namespace kaldri::mac

// The app as a login item (SMAppService.mainAppService, macOS 13), through
// the Objective-C runtime: the shell has no Objective-C of its own.
#include <objc/message.h>
#include <objc/runtime.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "login_start.h"

namespace kaldri {
namespace {

// SMAppServiceStatus's value for a registered, enabled login item.
constexpr long STATUS_ENABLED = 1;

id main_app_service() {
    const auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
    const id service = send(reinterpret_cast<id>(objc_getClass("SMAppService")), sel_registerName("mainAppService"));
    if (!service) throw std::runtime_error("this macOS offers no login items for apps");
    return service;
}

// Registers or unregisters; the error's domain and code when it fails.
void call(const char* selector) {
    const auto send = reinterpret_cast<BOOL (*)(id, SEL, id*)>(objc_msgSend);
    id error = nullptr;
    if (send(main_app_service(), sel_registerName(selector), &error)) return;
    std::string why = "the system refused";
    if (error) {
        const auto code = reinterpret_cast<long (*)(id, SEL)>(objc_msgSend)(error, sel_registerName("code"));
        why += " (error " + std::to_string(code) + ")";
    }
    throw std::runtime_error(why);
}

}  // namespace

bool MacLoginStart::enabled() const {
    const auto status =
        reinterpret_cast<long (*)(id, SEL)>(objc_msgSend)(main_app_service(), sel_registerName("status"));
    return status == STATUS_ENABLED;
}

void MacLoginStart::set(bool on) { call(on ? "registerAndReturnError:" : "unregisterAndReturnError:"); }

}  // namespace kaldri

#include "app_front.h"

#ifdef __APPLE__
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace kaldri {

#ifdef __APPLE__
void bring_app_to_front() {
    // [[NSApplication sharedApplication] activateIgnoringOtherApps:YES],
    // through the runtime: the window layer has no Objective-C of its own.
    // The call macOS 13 has (`activate` is 14's).
    const auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
    const auto send_flag = reinterpret_cast<void (*)(id, SEL, BOOL)>(objc_msgSend);
    const id application =
        send(reinterpret_cast<id>(objc_getClass("NSApplication")), sel_registerName("sharedApplication"));
    if (application) send_flag(application, sel_registerName("activateIgnoringOtherApps:"), YES);
}
#else
void bring_app_to_front() {}
#endif

}  // namespace kaldri

#include "headless.h"

#include <cstdlib>

#include <QGuiApplication>

namespace kaldri {
namespace {

constexpr const char* NOWHERE = "offscreen";

bool fallback_allowed = false;  // set before the QApplication, read after it

#ifndef __APPLE__
bool unset(const char* name) {
    const char* value = std::getenv(name);
    return !value || !*value;
}
#endif

}  // namespace

void allow_headless_start() {
#ifndef __APPLE__
    if (!unset("QT_QPA_PLATFORM")) return;  // the caller's choice stands
    fallback_allowed = true;
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", NOWHERE, 1);
        return;
    }
    // Qt tries each in turn; the ones that cannot open their display step
    // aside, and the last always can. Wayland first where a session names
    // it, as Qt itself would.
    ::setenv("QT_QPA_PLATFORM", unset("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen", 1);
#endif
}

bool started_headless() { return fallback_allowed && QGuiApplication::platformName() == NOWHERE; }

}  // namespace kaldri

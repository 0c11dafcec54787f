#include "service_thread.h"

#include <string>
#include <thread>

#include "constants.h"
#include "helper_gui.h"
#include "join.h"
#include "start_failure.h"

namespace kaldri {
namespace {

// Detached like the service thread: it uses only the window and the check,
// which live until the process ends, and Quit must not wait for a program
// the check runs.
void start_check_thread(KALDRIHelperGUI& gui, StartupCheck check) {
    std::thread([&gui, check = std::move(check)] {
        try {
            for (auto& line : check()) gui.append_log(std::move(line));
        } catch (const std::exception& e) {
            gui.append_log(std::string("[WARN] The start-up check failed: ") + e.what());
        } catch (...) {
            gui.append_log("[WARN] The start-up check failed");
        }
    }).detach();
}

}  // namespace

bool run_service(KALDRIHelperGUI& gui, const ServeFunction& serve, StartupCheck check) {
    try {
        gui.set_status("Connected \u2014 Ready", "Listening on port " + std::to_string(PORT), StatusState::ready);
        gui.append_log(std::string("[INFO] ") + APP_TITLE + " v" + VERSION + " (" + PLATFORM + ")");
        gui.append_log("[INFO] Listening on http://127.0.0.1:" + std::to_string(PORT));
        gui.append_log(std::string("[INFO] Open ") + SITE_HOST + " and start analyzing!");
        gui.append_log("[----] Waiting for requests...");
        if (const auto local = development_origins(); !local.empty()) {
            gui.append_log("[WARN] A development build: pages at " + join(local, ", ") + " may use the helper too");
        }
        if (check) start_check_thread(gui, std::move(check));
        serve();
        return true;
    } catch (...) {
        try {
            const StartFailure failure = describe_start_failure(std::current_exception(), PORT);
            gui.set_status(failure.title, failure.sub, StatusState::error);
            gui.append_log(failure.line);
            if (!failure.remedy.empty()) {
                gui.append_log("[INFO] " + failure.remedy);
                gui.set_notice(Notice::start, failure.remedy);
            }
        } catch (...) {
            // Showing the failure failed as well; there is nowhere left to show it.
        }
        return false;
    }
}

void start_service_thread(KALDRIHelperGUI& gui, ServeFunction serve, StartupCheck check, ServiceFailed on_failure) {
    // Detached: it serves for the rest of the process's life, on parts that
    // live as long, and Quit ends the process at once without waiting for it.
    std::thread([&gui, serve = std::move(serve), check = std::move(check),
                 on_failure = std::move(on_failure)]() mutable {
        if (!run_service(gui, serve, std::move(check)) && on_failure) on_failure();
    }).detach();
}

}  // namespace kaldri

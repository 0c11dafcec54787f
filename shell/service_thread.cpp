#include "service_thread.h"

#include <string>
#include <thread>

#include "constants.h"
#include "helper_gui.h"
#include "start_failure.h"

namespace kaldri {

void _run(KALDRIHelperGUI& gui, const ServeFunction& serve) {
    try {
        gui._set_status("Connected \u2014 Ready", "Listening on port " + std::to_string(PORT), KALDRIHelperGUI::GREEN);
        gui._append_log(std::string("[INFO] KALDRI Quenlow Helper v") + VERSION + " (macOS)");
        gui._append_log("[INFO] Listening on http://127.0.0.1:" + std::to_string(PORT));
        gui._append_log(std::string("[INFO] Open ") + SITE_HOST + " and start analyzing!");
        gui._append_log("[----] Waiting for requests...");
        serve();
    } catch (...) {
        try {
            const StartFailure failure = describe_start_failure(std::current_exception(), PORT);
            gui._set_status(failure.title, failure.sub, KALDRIHelperGUI::RED);
            gui._append_log(failure.line);
        } catch (...) {
            // Showing the failure failed as well; there is nowhere left to show it.
        }
    }
}

void start_service_thread(KALDRIHelperGUI& gui, ServeFunction serve) {
    std::thread([&gui, serve = std::move(serve)] { _run(gui, serve); }).detach();
}

}  // namespace kaldri

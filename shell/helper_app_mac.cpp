// The helper's entry point: wires the built-in settings into the service and
// the window, and runs the UI loop for the rest of the process's life.
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "activity_log.h"
#include "api_server.h"
#include "constants.h"
#include "helper_gui.h"
#include "http_error.h"
#include "service_thread.h"

int main(int argc, char** argv) {
    using namespace kaldri;

    // The service definition is complete before any window exists.
    static ActivityLog activity(local_now);
    const ApiServer::JobHandler job = [](const DownloadRequest&) -> nlohmann::ordered_json {
        throw HttpError(501, "Jobs are not available in this build");
    };
    const ApiIdentity identity{SERVICE, VERSION, allowed_origins()};
    const ServeFunction serve = [job, identity] {
        ApiServer server(activity, job, identity);
        server.bind("127.0.0.1", PORT);
        server.serve();
    };

    QApplication app(argc, argv);
    KALDRIHelperGUI gui(PORT, VERSION, [serve](KALDRIHelperGUI& window) {
        activity.set_hook([&window](std::string line) { window._append_log(std::move(line)); });
        start_service_thread(window, serve);
    });
    const int status = gui.run();
    // The service thread may be inside a request; end without running any
    // destructor that it could still be using.
    std::_Exit(status);
}

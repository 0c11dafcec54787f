#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kaldri {

class KALDRIHelperGUI;

// Binds the listener and serves on the calling thread; throws when it cannot.
using ServeFunction = std::function<void()>;

// A check of the helper's surroundings, run once at start-up; returns the
// lines to show, none when all is well.
using StartupCheck = std::function<std::vector<std::string>()>;

// Told on the service thread, once the failure is shown, that the listener
// could not start or stopped with an error.
using ServiceFailed = std::function<void()>;

// The service thread's body: shows the ready state and the start-up lines,
// then serves until the listener stops. A failure is shown in the window and
// ends the thread; nothing is retried. The check, if any, runs on a thread of
// its own beside the listener, and its lines follow the start-up lines.
// False when the listener failed.
bool run_service(KALDRIHelperGUI& gui, const ServeFunction& serve, StartupCheck check = {});

// Starts run_service on a detached thread, which never keeps the process alive, and
// returns at once.
void start_service_thread(KALDRIHelperGUI& gui, ServeFunction serve, StartupCheck check = {},
                          ServiceFailed on_failure = {});

}  // namespace kaldri

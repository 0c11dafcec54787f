#pragma once

#include <functional>

namespace kaldri {

class KALDRIHelperGUI;

// Binds the listener and serves on the calling thread; throws when it cannot.
using ServeFunction = std::function<void()>;

// The service thread's body: shows the ready state and the start-up lines,
// then serves until the listener stops. A failure is shown in the window and
// ends the thread; nothing is retried.
void _run(KALDRIHelperGUI& gui, const ServeFunction& serve);

// Starts _run on a detached thread, which never keeps the process alive, and
// returns at once.
void start_service_thread(KALDRIHelperGUI& gui, ServeFunction serve);

}  // namespace kaldri

#pragma once

#include <string>

namespace kaldri {

// Moves this process, and every process it starts from now on, into a network
// of its own whose loopback is up and unused. Tests that start the helper on
// its fixed port then never meet a helper this machine already runs, nor
// disturb it. Returns why not, and leaves the process on the machine's own
// loopback, where the system gives no such network (macOS, or no right to
// make one); returns "" once inside. Call it before any thread starts.
std::string enter_private_loopback();

// Moves this process into mounts of its own, none shared with the machine's:
// what it mounts from now on goes when it ends. The same answers; call it
// in a process of one thread (a child just forked).
std::string enter_private_mounts();

}  // namespace kaldri

#pragma once

#include <memory>

#include "update_gate.h"

namespace kaldri {

// Updates of the Mac app through Sparkle: a daily check of the project's
// feed (SUFeedURL, its signatures checked against SUPublicEDKey, both in
// Info.plist), Sparkle's own prompt, and an install only when the user
// agrees in it, its relaunch held back by `gate` while a job is at work.
// Nothing installs on Quit: Quit ends the helper at once, and an update
// left waiting is offered again at the next start.
//
// Made, started and asked on the UI thread.
class MacUpdates {
public:
    explicit MacUpdates(UpdateGate& gate);
    ~MacUpdates();
    MacUpdates(const MacUpdates&) = delete;
    MacUpdates& operator=(const MacUpdates&) = delete;

    // Starts the daily checks; once the UI loop runs.
    void start();
    // The menu's "Check for Updates…".
    void check_now();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace kaldri

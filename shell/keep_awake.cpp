/*
 * Holds at most one power assertion for as long as busy_ reports work, however many progress calls
 * arrive, with mutex_ guarding both together.
 */
#include "keep_awake.h"

#ifdef __APPLE__
#include "mac_system.h"
#endif

namespace kaldri {

KeepAwake::~KeepAwake() {
    const MutexLock lock(mutex_);
    release();
}

void KeepAwake::on_job(const JobProgress& progress) {
    const MutexLock lock(mutex_);
    if (busy_.update(progress)) {
        hold();
    } else {
        release();
    }
}

void KeepAwake::hold() {
    if (held_) return;
#ifdef __APPLE__
    const auto assertion = mac::begin_no_idle_sleep("A download for the site is running");
    // held_ stays false here, so the next progress call that finds work tries again.
    if (!assertion) return;  // the Mac may then sleep mid-job, as it would without us
    assertion_ = *assertion;
#endif
    held_ = true;
}

void KeepAwake::release() {
    if (!held_) return;
#ifdef __APPLE__
    mac::end_no_idle_sleep(assertion_);
#endif
    held_ = false;
}

}  // namespace kaldri

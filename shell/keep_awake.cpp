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
    // A job that waits its turn keeps nothing awake; one that prepares,
    // downloads or uploads does, until it finishes.
    if (progress.state == JobState::finished || progress.state == JobState::queued) {
        active_.erase(progress.serial);
    } else {
        active_.insert(progress.serial);
    }
    if (active_.empty()) {
        release();
    } else {
        hold();
    }
}

void KeepAwake::hold() {
    if (held_) return;
#ifdef __APPLE__
    const auto assertion = mac::begin_no_idle_sleep("A download for the site is running");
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

#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "mutex.h"

namespace kaldri {

// Runs handlers one at a time, in the order they were handed over, on a
// thread of its own that lives as long as the object: a job may take minutes,
// and the children it starts are tied to this thread.
//
// Exactly one thread, the network thread, hands work over. A quick handler
// (a health check, a preflight) may then run on that thread at once when
// nothing is queued or running here: still one at a time and in order, and
// without two thread switches per request.
class HandlerThread {
public:
    HandlerThread();
    // Finishes the handler that is running; drops the ones still queued.
    ~HandlerThread();
    HandlerThread(const HandlerThread&) = delete;
    HandlerThread& operator=(const HandlerThread&) = delete;

    // Network thread only: queues `work` behind everything handed over before.
    void post(std::function<void()> work);

    // Network thread only: true when nothing handed over is queued or running,
    // so a handler may run on the calling thread without overtaking any.
    bool idle() const { return unfinished_.load(std::memory_order_acquire) == 0; }

private:
    void run();

    Mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::atomic<std::size_t> unfinished_{0};  // queued plus running
    std::thread thread_;
};

}  // namespace kaldri

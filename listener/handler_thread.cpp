#include "handler_thread.h"

namespace kaldri {

// thread_ is the last member, so everything run() touches exists before the thread starts.
HandlerThread::HandlerThread() : thread_([this] { run(); }) {}

HandlerThread::~HandlerThread() {
    {
        const MutexLock lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void HandlerThread::post(std::function<void()> work) {
    unfinished_.fetch_add(1, std::memory_order_acq_rel);
    {
        const MutexLock lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void HandlerThread::run() {
    for (;;) {
        std::function<void()> work;
        {
            MutexLock lock(mutex_);
            wake_.wait(lock, [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        work = nullptr;  // what it holds goes before the next may run inline
        unfinished_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

}  // namespace kaldri

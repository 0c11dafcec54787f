#pragma once

#include <mutex>

// Clang's thread-safety analysis: what a mutex guards, and what a function
// needs held, said to the compiler, so that a member read without its lock
// fails the build (-Wthread-safety, in the clang builds). Other compilers
// read nothing here.
#if defined(__clang__)
#define KALDRI_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KALDRI_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) KALDRI_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY KALDRI_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) KALDRI_THREAD_ANNOTATION(guarded_by(mutex))
#define REQUIRES(...) KALDRI_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KALDRI_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KALDRI_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) KALDRI_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace kaldri {

// A mutex the analysis knows; the standard library's own is not annotated
// everywhere (libstdc++'s never is).
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope. A condition variable (std::condition_variable_any)
// may let it go while it waits and take it again.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }
    void unlock() RELEASE() {
        held_ = false;
        mutex_.unlock();
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

}  // namespace kaldri

#include "private_temp_dir.h"

#include <unistd.h>  // mkdtemp on macOS

#include <cerrno>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "mutex.h"

namespace kaldri {
namespace {

// The folders that exist now, for a helper that ends mid-job. Never
// destroyed: the process may end while a job's thread still uses them.
Mutex& live_mutex() {
    static auto* mutex = new Mutex;
    return *mutex;
}
std::set<std::filesystem::path>& live_dirs() {
    static auto* dirs = new std::set<std::filesystem::path>;  // guarded by live_mutex()
    return *dirs;
}

void forget(const std::filesystem::path& path) {
    const MutexLock lock(live_mutex());
    live_dirs().erase(path);
}

// The job's own thread may be removing the same folder as the helper ends:
// whichever of the two unlinks a file first, the other finds it gone and
// stops short. Going again finishes what either left, until the folder is
// gone or the time is up.
void remove_beside_its_owner(const std::filesystem::path& dir, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        std::error_code error;  // the process is ending: nobody is left to tell
        std::filesystem::remove_all(dir, error);
        if (!error || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

PrivateTempDir::PrivateTempDir() {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(NAME_PREFIX) + "XXXXXX")).string();
    // mkdtemp makes the directory with mode 0700 under a name no one else has.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "Cannot create a temporary directory");
    }
    path_ = name;
    const MutexLock lock(live_mutex());
    live_dirs().insert(path_);
}

PrivateTempDir::~PrivateTempDir() {
    if (removed_) return;
    std::error_code ignored;  // a destructor has no one to tell; remove() reports
    std::filesystem::remove_all(path_, ignored);
    forget(path_);
}

void PrivateTempDir::remove() {
    // remove_all unlinks a symbolic link itself and never descends through it.
    std::filesystem::remove_all(path_);
    removed_ = true;
    forget(path_);
}

RemovedAtTheEnd::RemovedAtTheEnd(std::filesystem::path path) : path_(std::move(path)) {
    const MutexLock lock(live_mutex());
    live_dirs().insert(path_);
}

RemovedAtTheEnd::~RemovedAtTheEnd() { forget(path_); }

void remove_private_temp_dirs_now(std::chrono::milliseconds patience) {
    std::vector<std::filesystem::path> dirs;
    {
        const MutexLock lock(live_mutex());
        dirs.assign(live_dirs().begin(), live_dirs().end());
    }
    if (dirs.empty()) return;
    auto done = std::make_shared<std::promise<void>>();
    auto removed = done->get_future();
    // A folder on a stalled disk must not hold the end of the process.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Detached: it owns copies of all it uses, and the process may end
    // before it does, which is the point.
    std::thread([dirs = std::move(dirs), done, deadline] {
        for (const auto& dir : dirs) remove_beside_its_owner(dir, deadline);
        done->set_value();
    }).detach();
    removed.wait_for(patience);
}

}  // namespace kaldri

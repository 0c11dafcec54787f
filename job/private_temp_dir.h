#pragma once

#include <chrono>
#include <filesystem>

namespace kaldri {

// A new directory that only this user can enter (mode 0700), made in the
// system's temporary location (TMPDIR where set). It and everything in it go
// when remove() is called, or at the latest when the object is destroyed.
class PrivateTempDir {
public:
    // Every such folder's name: this, then six letters or digits.
    static constexpr const char* NAME_PREFIX = "kaldri-job-";

    // Throws std::system_error with the operating system's reason.
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes the tree without following any symbolic link inside it.
    // Throws std::filesystem::filesystem_error when something stays behind.
    void remove();

private:
    std::filesystem::path path_;
    bool removed_ = false;
};

// A folder of the helper's own elsewhere, half made (a tool's fetch in the
// data folder), that the helper's end removes too, as long as this lives.
// The owner removes it as usual; this only marks it.
class RemovedAtTheEnd {
public:
    explicit RemovedAtTheEnd(std::filesystem::path path);
    ~RemovedAtTheEnd();
    RemovedAtTheEnd(const RemovedAtTheEnd&) = delete;
    RemovedAtTheEnd& operator=(const RemovedAtTheEnd&) = delete;

private:
    std::filesystem::path path_;
};

// For a helper that ends at once, mid-job: removes every PrivateTempDir that
// exists now, and every folder a RemovedAtTheEnd marks, on a thread of its
// own, waiting for it `patience` at most. Safe to call from any thread while
// other threads still run.
void remove_private_temp_dirs_now(std::chrono::milliseconds patience);

}  // namespace kaldri

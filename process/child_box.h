#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kaldri {

// What a confined child may touch of the file system: the folders (or files)
// it may read and run programs from, and those it may write in as well. The
// network stays open to it (a proxy may be on any port).
struct ChildBox {
    std::vector<std::filesystem::path> readable;
    std::vector<std::filesystem::path> writable;
};

// The Landlock ABI the kernel offers, 0 for none (not built in, or turned
// off). A test passes its own to stand for another kernel.
using LandlockAbiProbe = int (*)();
int kernel_landlock_abi();

// A Landlock ruleset made before the fork from `box`, with the rights the
// kernel's ABI knows, for the child to enter before it runs its program.
// Paths that do not exist are left out. Throws std::system_error when the
// kernel refuses a rule.
class LandlockRuleset {
public:
    LandlockRuleset(const ChildBox& box, int abi);
    ~LandlockRuleset();
    LandlockRuleset(const LandlockRuleset&) = delete;
    LandlockRuleset& operator=(const LandlockRuleset&) = delete;

    int fd() const { return fd_; }

    // In the child, after the fork, before exec: no new privileges, then the
    // ruleset. Async-signal-safe; false (errno set) when the kernel refused.
    static bool enter(int ruleset_fd);

private:
    int fd_ = -1;
};

}  // namespace kaldri

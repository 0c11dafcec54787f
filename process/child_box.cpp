#include "child_box.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kaldri {

#ifdef __linux__
namespace {

// Landlock's interface, declared here: the system's header may stop at an
// older ABI than the kernel the helper meets (Debian 12's at ABI 2).
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif
constexpr unsigned CREATE_RULESET_VERSION = 1U << 0;
constexpr int RULE_PATH_BENEATH = 1;

struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;  // ABI 4
    std::uint64_t scoped;              // ABI 6
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

enum : std::uint64_t {
    EXECUTE = 1ULL << 0,
    WRITE_FILE = 1ULL << 1,
    READ_FILE = 1ULL << 2,
    READ_DIR = 1ULL << 3,
    REMOVE_DIR = 1ULL << 4,
    REMOVE_FILE = 1ULL << 5,
    MAKE_CHAR = 1ULL << 6,
    MAKE_DIR = 1ULL << 7,
    MAKE_REG = 1ULL << 8,
    MAKE_SOCK = 1ULL << 9,
    MAKE_FIFO = 1ULL << 10,
    MAKE_BLOCK = 1ULL << 11,
    MAKE_SYM = 1ULL << 12,
    REFER = 1ULL << 13,      // ABI 2
    TRUNCATE = 1ULL << 14,   // ABI 3
    IOCTL_DEV = 1ULL << 15,  // ABI 5
};
// Beyond the file system: a confined child may not signal the helper, nor
// reach an abstract UNIX socket outside its box.
constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0;  // ABI 6
constexpr std::uint64_t SCOPE_SIGNAL = 1ULL << 1;                // ABI 6

// What each ABI can take away, so that a ruleset asks for nothing its kernel
// does not know.
std::uint64_t handled_for(int abi) {
    std::uint64_t rights = EXECUTE | WRITE_FILE | READ_FILE | READ_DIR | REMOVE_DIR | REMOVE_FILE | MAKE_CHAR |
                           MAKE_DIR | MAKE_REG | MAKE_SOCK | MAKE_FIFO | MAKE_BLOCK | MAKE_SYM;
    if (abi >= 2) rights |= REFER;
    if (abi >= 3) rights |= TRUNCATE;
    if (abi >= 5) rights |= IOCTL_DEV;
    return rights;
}

// The rights that apply to a file rather than a folder.
constexpr std::uint64_t FILE_RIGHTS = EXECUTE | WRITE_FILE | READ_FILE | TRUNCATE | IOCTL_DEV;

void add_rule(int ruleset, const std::filesystem::path& path, std::uint64_t rights) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return;  // not on this computer: nothing to allow
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) rights &= FILE_RIGHTS;
    const PathBeneathAttr rule{rights, fd};
    const long added = ::syscall(SYS_landlock_add_rule, ruleset, RULE_PATH_BENEATH, &rule, 0);
    const int error = errno;
    ::close(fd);
    if (added != 0) throw std::system_error(error, std::generic_category(), "Landlock rule for " + path.string());
}

}  // namespace

int kernel_landlock_abi() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

LandlockRuleset::LandlockRuleset(const ChildBox& box, int abi) {
    const std::uint64_t handled = handled_for(abi);
    RulesetAttr attr{handled, 0, abi >= 6 ? SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL : 0};
    // An older kernel knows a shorter struct.
    const std::size_t size = abi >= 6   ? sizeof(RulesetAttr)
                             : abi >= 4 ? 2 * sizeof(std::uint64_t)
                                        : sizeof(std::uint64_t);
    const int made = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (made < 0) throw std::system_error(errno, std::generic_category(), "Landlock ruleset");
    // Above the descriptors a child sets up for itself (0 to 3), which would
    // overwrite it before it enters.
    fd_ = ::fcntl(made, F_DUPFD_CLOEXEC, 10);
    ::close(made);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Landlock ruleset");
    try {
        const std::uint64_t read = handled & (EXECUTE | READ_FILE | READ_DIR);
        for (const auto& path : box.readable) add_rule(fd_, path, read);
        for (const auto& path : box.writable) add_rule(fd_, path, handled);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

LandlockRuleset::~LandlockRuleset() {
    if (fd_ >= 0) ::close(fd_);
}

bool LandlockRuleset::enter(int ruleset_fd) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::syscall(SYS_landlock_restrict_self, ruleset_fd, 0) == 0;
}

#else  // Landlock is Linux's; a Mac's box is its sandbox profile

int kernel_landlock_abi() { return 0; }

LandlockRuleset::LandlockRuleset(const ChildBox&, int) {
    throw std::system_error(ENOSYS, std::generic_category(), "Landlock ruleset");
}

LandlockRuleset::~LandlockRuleset() = default;

bool LandlockRuleset::enter(int) {
    errno = ENOSYS;
    return false;
}

#endif

}  // namespace kaldri

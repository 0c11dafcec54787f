#include "private_loopback.h"

#ifdef __linux__
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#endif

namespace kaldri {

#ifdef __linux__
namespace {

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void write_proc_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    if (!written) throw std::system_error(saved, std::generic_category(), path);
}

// A new network has its loopback down; bringing it up also gives it
// 127.0.0.1 and ::1.
void bring_loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    const int saved = errno;
    ::close(fd);
    if (!up) throw std::system_error(saved, std::generic_category(), "bringing lo up");
}

// Into the namespaces `kinds`; without the right to make them, a user
// namespace of our own gives it, with this user mapped to itself. Past its
// unshare a failure cannot fall back, so it throws.
std::string enter_own(int kinds) {
    if (::unshare(kinds) == 0) return "";
    const auto uid = std::to_string(::getuid());
    const auto gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | kinds) != 0) return os_error("unshare");
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", uid + " " + uid + " 1");
    write_proc_file("/proc/self/gid_map", gid + " " + gid + " 1");
    return "";
}

}  // namespace

std::string enter_private_loopback() {
    if (auto why = enter_own(CLONE_NEWNET); !why.empty()) return why;
    bring_loopback_up();
    return "";
}

std::string enter_private_mounts() {
    if (auto why = enter_own(CLONE_NEWNS); !why.empty()) return why;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // In a container or a chroot, "/" may be no mount point of its own.
        if (errno == EINVAL) return "\"/\" is no mount point here (a container or a chroot)";
        throw std::system_error(errno, std::generic_category(), "making the mounts private");
    }
    return "";
}
#else
std::string enter_private_loopback() { return "this system gives no network of one's own"; }
std::string enter_private_mounts() { return "this system gives no mounts of one's own"; }
#endif

}  // namespace kaldri

/*
 * Builds the command line that runs a program under macOS's sandbox-exec, and tests once whether
 * that works here. The profile text holds fixed rules plus three that depend only on how many
 * folders the box has, and refers to each folder by a numbered parameter. sandboxed_arguments puts
 * that profile first, then one definition per parameter, then the program and its own arguments.
 * The probe takes the same path through run_child, so it tries the profile that real boxes get.
 */
#include "sandbox_exec.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "child_process.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

// Each rule says what it is for; the folders come in as parameters.
constexpr const char* PROFILE_START = R"(
(version 1)
(deny default)
; Starting: the program forks (yt-dlp starts Deno), asks the kernel about
; itself and the system, and signals its own children.
(allow process-fork)
(allow process-info* (target self))
(allow signal (target same-sandbox))
(allow sysctl-read)
; Any path's metadata, not its contents: a program that finds its own path,
; or Python looking for its modules, walks the folders from the root.
(allow file-read-metadata)
; Names, proxies and trust, as the system's libraries reach them: the
; resolver (mDNSResponder, directory services), the network settings and
; their proxies (configd), certificate trust (trustd), the preferences and
; notifications those read, and the system's log.
(allow mach-lookup
  (global-name "com.apple.dnssd.service")
  (global-name "com.apple.system.opendirectoryd.libinfo")
  (global-name "com.apple.SystemConfiguration.configd")
  (global-name "com.apple.trustd")
  (global-name "com.apple.trustd.agent")
  (global-name "com.apple.cfprefsd.daemon")
  (global-name "com.apple.cfprefsd.agent")
  (global-name "com.apple.system.notification_center")
  (global-name "com.apple.logd")
  (global-name "com.apple.system.logger"))
(allow ipc-posix-shm-read* (ipc-posix-name "apple.shm.notification_center"))
(allow user-preference-read)
; The network out: the video's site, directly or through a proxy on any
; port.
(allow system-socket)
(allow network-outbound)
)";

// Kind and index joined, so "READ" and 0 give READ0. The profile and the -D definitions both take
// their names from here, which keeps them matching.
std::string parameter(const char* kind, std::size_t index) { return std::string(kind) + std::to_string(index); }

// The real path: the sandbox sees /private/var, not /var.
std::string real_path(const fs::path& path) {
    std::error_code none;
    // The weak form resolves the part of the path that exists and keeps the rest, so a folder not
    // yet created is no error. If resolving fails, the path is used as given.
    const fs::path real = fs::weakly_canonical(path, none);
    return (none ? path : real).string();
}

}  // namespace

// With two readable folders and one writable, reading is allowed under READ0, READ1 and WRITE0,
// running programs under READ0 and READ1, and writing under WRITE0 alone.
std::string sandbox_profile(std::size_t readable, std::size_t writable) {
    std::string profile = PROFILE_START;
    // A rule with no folder would allow its operations everywhere: none is
    // written then.
    const auto rule = [&profile](const char* why, const char* operations,
                                 std::initializer_list<std::pair<const char*, std::size_t>> folders) {
        std::string filters;
        for (const auto& [kind, count] : folders) {
            // The filters of one rule are alternatives: a path inside any one of the folders
            // matches.
            for (std::size_t i = 0; i < count; ++i) filters += " (subpath (param \"" + parameter(kind, i) + "\"))";
        }
        // The reason must end in a newline: it is a profile comment, and would otherwise swallow
        // the rule after it.
        if (!filters.empty()) profile += std::string(why) + "(allow " + operations + filters + ")\n";
    };
    rule(
        "; Reading: the system's folders, the program's own, its interpreter's and\n"
        "; Deno's, and the job's folder.\n",
        "file-read*", {{"READ", readable}, {"WRITE", writable}});
    rule("; Running programs: from the folders to read alone, never the job's.\n", "process-exec",
         {{"READ", readable}});
    rule("; Writing: the job's folder and the devices a program writes to.\n", "file-write* file-ioctl",
         {{"WRITE", writable}});
    return profile;
}

std::vector<std::string> sandboxed_arguments(const ChildBox& box, const std::string& program,
                                             const std::vector<std::string>& args) {
    // The counts come from the same lists as the loops below, so each parameter the profile names
    // gets its definition.
    std::vector<std::string> words{"-p", sandbox_profile(box.readable.size(), box.writable.size())};
    for (std::size_t i = 0; i < box.readable.size(); ++i) {
        words.insert(words.end(), {"-D", parameter("READ", i) + "=" + real_path(box.readable[i])});
    }
    for (std::size_t i = 0; i < box.writable.size(); ++i) {
        words.insert(words.end(), {"-D", parameter("WRITE", i) + "=" + real_path(box.writable[i])});
    }
    // The program comes after all the options, so what follows it is passed on as its own
    // arguments.
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

bool sandbox_exec_works() {
    // Asked once: each job would otherwise start a probe of its own.
    static const bool works = [] {
        std::error_code none;
        if (!fs::exists(SANDBOX_EXEC, none)) return false;
        ChildBox box;
        box.readable = {"/usr", "/System", "/bin"};
        box.writable = {"/dev/null"};
        ChildCommand probe;
        probe.program = SANDBOX_EXEC;
        probe.args = sandboxed_arguments(box, "/usr/bin/true", {});
        // Bounds the wait: the first caller, and any thread that calls meanwhile, blocks until the
        // probe ends.
        probe.time_limit = std::chrono::seconds(10);
        try {
            const ChildExit exit = run_child(probe);
            return !exit.signaled && exit.code == 0;
        } catch (const std::system_error&) {
            return false;  // it could not be started
        }
    }();
    return works;
}

}  // namespace kaldri

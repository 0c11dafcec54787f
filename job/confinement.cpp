#include "confinement.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace kaldri {
namespace {

namespace fs = std::filesystem;

#ifdef __APPLE__
// What any program needs to read and run on a Mac: the system's own folders
// (its libraries and frameworks, the shared cache, Python of the developer
// tools), the settings it reads (certificates, time zones, the resolver's,
// which shell /bin/sh is), the devices it reads, and the package managers'
// prefixes, where a yt-dlp or its Python may live.
const std::vector<fs::path>& system_readable() {
    static const std::vector<fs::path> folders = {"/System",
                                                  "/usr",
                                                  "/bin",
                                                  "/sbin",
                                                  "/Library",
                                                  "/Applications/Xcode.app",
                                                  "/private/etc",
                                                  "/private/var/db/timezone",
                                                  "/private/var/run/resolv.conf",
                                                  "/private/var/select",
                                                  "/dev",
                                                  "/opt/homebrew",
                                                  "/usr/local",
                                                  "/opt/local"};
    return folders;
}
// Written by any program: the void, the terminal, and DTrace's helper,
// which the system's libraries open at start.
const std::vector<fs::path> SYSTEM_WRITABLE = {"/dev/null", "/dev/tty", "/dev/dtracehelper"};
#else
// What any program needs to read and run: the system's own folders (its
// libraries, Python, certificates, time zones, the resolver's settings), the
// process's own view in /proc, and the devices it reads (/dev/urandom).
const std::vector<fs::path>& system_readable() {
    static const std::vector<fs::path> folders = {"/usr", "/bin", "/sbin", "/lib",  "/lib32", "/lib64", "/libx32",
                                                  "/etc", "/opt", "/run",  "/proc", "/sys",   "/dev"};
    return folders;
}
const std::vector<fs::path> SYSTEM_WRITABLE = {"/dev/null", "/dev/tty"};
#endif

// A program's folder, where it is installed (through its links), and what a
// Python program installed by pip or pipx reads beside it: the `lib` of its
// prefix (~/.local, a virtual environment) and the environment's settings.
void add_program(std::vector<fs::path>& readable, const fs::path& program) {
    readable.push_back(program.parent_path());
    std::error_code no_link;
    const fs::path real = fs::canonical(program, no_link);
    if (no_link) return;
    const fs::path folder = real.parent_path();
    readable.push_back(folder);
    if (folder.filename() == "bin") {
        for (const char* beside : {"lib", "lib64", "pyvenv.cfg"}) readable.push_back(folder.parent_path() / beside);
    }
}

// The interpreter a script names on its first line: "#!/opt/python/bin/python3",
// or "#!/usr/bin/env python3" found on the child's PATH. A Python of its own
// (pyenv's, Homebrew's on Linux, conda's) lives outside the system's folders.
std::optional<fs::path> interpreter_of(const fs::path& program, const std::vector<fs::path>& path) {
    std::ifstream in(program, std::ios::binary);
    std::string first(256, '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    first.resize(static_cast<std::size_t>(in.gcount()));
    if (!first.starts_with("#!")) return std::nullopt;
    std::istringstream words(first.substr(2, first.find('\n') - 2));
    std::string interpreter;
    words >> interpreter;
    if (fs::path(interpreter).filename() != "env")
        return interpreter.empty() ? std::nullopt : std::optional<fs::path>(interpreter);
    std::string command;
    while (words >> command && command.starts_with('-')) {
    }
    for (const auto& folder : path) {
        std::error_code none;
        if (!command.empty() && fs::is_regular_file(folder / command, none)) return folder / command;
    }
    return std::nullopt;
}

}  // namespace

bool can_be_boxed(const YtDlpChoice& ytdlp) {
    // A snap's program starts through snap-confine, which is setuid and so
    // cannot start under "no new privileges": the snap confines it instead.
    std::error_code no_link;
    const fs::path real = fs::canonical(ytdlp.program, no_link);
    return no_link || (real != "/usr/bin/snap" && !real.string().starts_with("/snap/"));
}

ChildBox ytdlp_box(const YtDlpChoice& ytdlp, const fs::path& job_folder, const std::vector<fs::path>& writable) {
    ChildBox box;
    box.readable = system_readable();
    add_program(box.readable, ytdlp.program);
    if (const auto interpreter = interpreter_of(ytdlp.program, ytdlp.child_path)) {
        add_program(box.readable, *interpreter);
    }
    if (ytdlp.deno) add_program(box.readable, *ytdlp.deno);
    box.writable = {job_folder};
    box.writable.insert(box.writable.end(), SYSTEM_WRITABLE.begin(), SYSTEM_WRITABLE.end());
    box.writable.insert(box.writable.end(), writable.begin(), writable.end());
    if (ytdlp.scripts_cache) box.writable.push_back(*ytdlp.scripts_cache);
    return box;
}

bool is_confined(const Confinement& confinement) {
#ifdef __APPLE__
    return confinement.enabled && confinement.mac_sandbox();
#else
    return confinement.enabled && confinement.landlock_abi() > 0;
#endif
}

BoxChoice box_choice(const Confinement& confinement, const YtDlpChoice& ytdlp) {
    if (!can_be_boxed(ytdlp)) return {};
#ifdef __APPLE__
    return {.boxed = is_confined(confinement)};
#else
    const int abi = confinement.enabled ? confinement.landlock_abi() : 0;
    return {.boxed = abi > 0, .landlock_abi = abi};
#endif
}

std::string confinement_line(const Confinement& confinement) {
    if (is_confined(confinement)) return "[INFO] yt-dlp runs confined to each job's folder";
#ifdef __APPLE__
    return "[WARN] yt-dlp runs unconfined: this Mac's sandbox-exec does not run it in a box";
#else
    return "[WARN] yt-dlp runs unconfined: this system offers no Landlock to keep it to its job's folder";
#endif
}

}  // namespace kaldri

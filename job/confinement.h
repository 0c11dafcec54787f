#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child_box.h"
#include "sandbox_exec.h"
#include "ytdlp_choice.h"

namespace kaldri {

// How each yt-dlp (and the Deno it starts) is boxed: where the kernel has
// Landlock, or on macOS through sandbox-exec, it may write only into its
// job's folder, and read and run only the system's folders and its own and
// Deno's. The network stays open.
struct Confinement {
    bool enabled = true;
    // Asked once per box; a test stands for a kernel without Landlock.
    LandlockAbiProbe landlock_abi = kernel_landlock_abi;
    // macOS: whether sandbox-exec boxes a program; a test stands for a Mac
    // without it.
    bool (*mac_sandbox)() = sandbox_exec_works;
    // Besides the job's folder (a test's records).
    std::vector<std::filesystem::path> writable;
};

// Whether this yt-dlp can run in a box at all (a snap's cannot).
bool can_be_boxed(const YtDlpChoice& ytdlp);

// The box of one yt-dlp run into `job_folder`: the system's folders, its
// own, its interpreter's (a script's first line) and Deno's to read and run,
// the job's folder to write in, and the folder a yt-dlp without YouTube's
// challenge scripts keeps them in.
ChildBox ytdlp_box(const YtDlpChoice& ytdlp, const std::filesystem::path& job_folder,
                   const std::vector<std::filesystem::path>& writable = {});

// Whether yt-dlp runs boxed on this system.
bool is_confined(const Confinement& confinement);

// Whether this yt-dlp runs in its box now, and with which Landlock ABI
// (Linux; macOS's box needs none).
struct BoxChoice {
    bool boxed = false;
    int landlock_abi = 0;
};
BoxChoice box_choice(const Confinement& confinement, const YtDlpChoice& ytdlp);

// What the start-up check says of the box: confined, or why not.
std::string confinement_line(const Confinement& confinement);

}  // namespace kaldri

#include "end_now.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "private_temp_dir.h"

namespace kaldri {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(EndHelperNow, ExitsWithZeroDuringAJobAndTakesTheDownloadWithIt) {
    PrivateTempDir dir;
    const auto pid_file = dir.path() / "grandchild.pid";
    // The job's child starts a grandchild of its own, as yt-dlp starts ffmpeg.
    const std::string script = "sleep 300 & echo $! > '" + pid_file.string() + "'; wait";

    EXPECT_EXIT(
        {
            std::thread job([&] {
                ChildCommand shell;
                shell.program = "/bin/sh";
                shell.args = {"-c", script};
                run_child(shell);
            });
            job.detach();
            while (read_file(pid_file).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            end_helper_now(0);
        },
        testing::ExitedWithCode(0), "");

    const pid_t grandchild = std::stoi(read_file(pid_file));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive(grandchild) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(alive(grandchild)) << "the download's process group outlived Quit";
}

}  // namespace
}  // namespace kaldri

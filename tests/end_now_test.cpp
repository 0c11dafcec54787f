#include "end_now.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include "child_process.h"
#include "constants.h"
#include "helper_gui.h"
#include "private_temp_dir.h"
#include "quit_signals.h"

namespace kaldri {
namespace {

// Returns the first line only. A file that is missing or still empty gives an empty string, which
// the wait loop below takes as "not yet".
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// Signal 0 delivers nothing and only asks whether the process exists. One that has ended but has
// not been reaped still counts.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A folder of the test's own, not a job's: the helper's end leaves it alone.
class TestFolder {
public:
    TestFolder() {
        // mkdtemp() writes the final name over the X's, so it needs a buffer it can change.
        std::string name = (std::filesystem::temp_directory_path() / "kaldri-end-test-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Each way of ending the helper, run in a child test process while a job's
// download runs: the process exits with 0, the download's whole process
// group goes with it, and so does the job's folder with the audio in it.
TEST(EndHelperNow, EveryWayOfEndingExitsWithZeroDuringAJobAndTakesTheDownloadAndItsFolderWithIt) {
    const struct {
        const char* way;
        std::function<void(KALDRIHelperGUI&)> end;
    } ways[] = {
        {"end_helper_now", [](KALDRIHelperGUI&) { end_helper_now(0); }},
        {"the Quit button", [](KALDRIHelperGUI& gui) { gui.quit_button()->click(); }},
        {"the application's quit, as the system sends it",
         [](KALDRIHelperGUI& gui) {
             QTimer::singleShot(0, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
             gui.run();
         }},
        {"SIGTERM",
         [](KALDRIHelperGUI& gui) {
             static QuitSignals quit_signals([] { QCoreApplication::exit(0); });
             QTimer::singleShot(0, [] { ::raise(SIGTERM); });
             gui.run();
         }},
    };
    for (const auto& [way, end] : ways) {
        TestFolder dir;
        const auto pid_file = dir.path() / "grandchild.pid";
        const auto job_dir_file = dir.path() / "job_dir.txt";
        const auto answered_file = dir.path() / "answered.txt";
        // The job's child starts a grandchild of its own, as yt-dlp starts ffmpeg.
        const std::string script = "sleep 300 & echo $! > '" + pid_file.string() + "'; wait";

        EXPECT_EXIT(
            {
                KALDRIHelperGUI gui(
                    PORT, VERSION, [](KALDRIHelperGUI&) {}, end_helper_now);
                std::thread job([&] {
                    PrivateTempDir job_dir;
                    std::ofstream(job_dir.path() / "audio.m4a") << "the user's audio";
                    std::ofstream(job_dir_file) << job_dir.path().string() << "\n";
                    ChildCommand shell;
                    shell.program = "/bin/sh";
                    shell.args = {"-c", script};
                    run_child(shell);
                    // Quit answers no job: what killed its child is never its end.
                    std::ofstream(answered_file) << "answered\n";
                });
                job.detach();
                while (read_file(pid_file).empty() || read_file(job_dir_file).empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                end(gui);
                std::_Exit(3);  // not ended
            },
            testing::ExitedWithCode(0), "")
            << way;

        const pid_t grandchild = std::stoi(read_file(pid_file));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (alive(grandchild) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(alive(grandchild)) << way << ": the download's process group outlived the helper";
        const std::filesystem::path job_dir = read_file(job_dir_file);
        ASSERT_FALSE(job_dir.empty());
        EXPECT_FALSE(std::filesystem::exists(job_dir)) << way << ": the job's folder outlived the helper";
        EXPECT_FALSE(std::filesystem::exists(answered_file)) << way << ": the killed download's end was answered";
    }
}

}  // namespace
}  // namespace kaldri

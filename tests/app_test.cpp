// Starts the built helper, headless, and talks to it on its real port, as the
// site's page would, in a network of its own where the machine allows one.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "constants.h"
#include "eventually.h"
#include "private_loopback.h"
#include "private_temp_dir.h"
#include "raw_http.h"

namespace kaldri {
namespace {

// Whether a program could listen on the loopback port now.
bool port_is_free(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

// What the helper finds to draw on: the offscreen platform the tests choose,
// or, with no Qt platform of the caller's, no display at all (a server, an
// ssh session) or one named that does not answer (a stale ssh -X, tmux).
enum class Display { chosen_offscreen, none, dead_x11, dead_wayland };

// The built helper, headless, with its own runtime folder (where it keeps its
// single-instance lock) instead of the user's; its standard error goes to
// stderr.log there.
class RunningHelper {
public:
    // `args` follow the program's name, as a menu entry's link would.
    explicit RunningHelper(const std::filesystem::path& runtime_dir, std::vector<std::string> args = {},
                           Display display = Display::chosen_offscreen)
        : stderr_file_(runtime_dir / "stderr.log") {
        std::vector<char*> argv{const_cast<char*>(HELPER_BINARY)};
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            switch (display) {
                case Display::chosen_offscreen: setenv("QT_QPA_PLATFORM", "offscreen", 1); break;
                case Display::none: break;
                case Display::dead_x11: setenv("DISPLAY", ":197", 1); break;
                case Display::dead_wayland: setenv("WAYLAND_DISPLAY", "wayland-197", 1); break;
            }
            const int err = ::open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
            setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
            // Its own data folder, and its release checks go to a dead port
            // on loopback: nothing leaves this machine.
            setenv("XDG_DATA_HOME", (runtime_dir / "data").c_str(), 1);
            // A home of its own: macOS's data and instance folders follow it.
            const auto home = runtime_dir / "home";
            std::filesystem::create_directories(home);
            setenv("HOME", home.c_str(), 1);
            setenv("https_proxy", "http://127.0.0.1:9", 1);
            // Its job folders, and the sweep of what an earlier one left, in
            // a folder of its own: not among the tests' folders.
            const auto temp = runtime_dir / "tmp";
            std::filesystem::create_directories(temp);
            setenv("TMPDIR", temp.c_str(), 1);
            execv(HELPER_BINARY, argv.data());
            _exit(127);
        }
    }
    ~RunningHelper() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool still_running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    // What it wrote on standard error so far.
    std::string standard_error() const {
        std::ifstream in(stderr_file_);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void send(int signal_number) const { kill(pid_, signal_number); }

    // Waits up to `patience` for the helper to end; its exit status, or -1.
    int exit_status(std::chrono::seconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    std::filesystem::path stderr_file_;
    pid_t pid_;
};

class App : public testing::Test {
protected:
    void SetUp() override {
        // Another helper on the port would answer in this one's place.
        ASSERT_TRUE(port_is_free(PORT)) << "port " << PORT << " is taken before the test starts";
    }
    PrivateTempDir runtime_dir_;
};

std::optional<Response> health_check() {
    try {
        return fetch(PORT, "GET", "/health", {{"Origin", site_origin()}});
    } catch (const std::runtime_error&) {
        return std::nullopt;  // nothing listens yet
    }
}

// The first answer to /health, waiting while the helper starts.
std::optional<Response> first_health(RunningHelper& helper) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto res = health_check();
    while (!res && helper.still_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res = health_check();
    }
    return res;
}

// A job folder as a helper leaves it when it ends mid-job, where the
// helper's TMPDIR is.
std::filesystem::path job_folder_in(const std::filesystem::path& runtime_dir, const std::string& name) {
    auto folder = runtime_dir / "tmp" / name;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder;
}

TEST_F(App, AnswersHealthOnItsPortForTheSitesPage) {
    const auto stale = job_folder_in(runtime_dir_.path(), "kaldri-job-Stale1");
    RunningHelper helper(runtime_dir_.path());
    const auto res = first_health(helper);
    // Swept beside serving, so a big one never holds the first answer.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(stale); })) << "a folder an earlier run left stays";
    ASSERT_TRUE(res) << "the helper never answered on port " << PORT;
    EXPECT_EQ(res->result_int(), 200);
    EXPECT_EQ(res->body(), std::string(R"({"ok":true,"service":")") + SERVICE + R"(","version":")" + VERSION + R"("})");
    EXPECT_EQ((*res)[http::field::access_control_allow_origin], site_origin());
}

#ifndef __APPLE__
// Qt would abort for want of a display, or for one that does not answer; the
// helper runs headless instead, and its activity log goes to standard error.
TEST_F(App, WithNoDisplayItRunsHeadlessServesAndLogsToStandardError) {
    for (const Display display : {Display::none, Display::dead_x11, Display::dead_wayland}) {
        SCOPED_TRACE(static_cast<int>(display));
        const PrivateTempDir runtime_dir;
        RunningHelper helper(runtime_dir.path(), {}, display);
        const auto res = first_health(helper);
        ASSERT_TRUE(res) << "the helper did not start: " << helper.standard_error();
        EXPECT_EQ(res->result_int(), 200);
        EXPECT_TRUE(helper.still_running());
        EXPECT_TRUE(eventually([&] { return helper.standard_error().find("Health check - OK") != std::string::npos; }))
            << helper.standard_error();
        const std::string said = helper.standard_error();
        EXPECT_NE(said.find("no display could be opened: running headless"), std::string::npos) << said;
        EXPECT_NE(said.find("[INFO] Listening on http://127.0.0.1:" + std::to_string(PORT)), std::string::npos);
    }
}

// Headless, nobody sees the window: a listener that cannot start says so on
// standard error, with what to do, and the helper ends with a failure.
TEST_F(App, HeadlessWithThePortTakenItSaysSoAndEndsWithAFailure) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    RunningHelper helper(runtime_dir_.path(), {}, Display::none);
    const int status = helper.exit_status(std::chrono::seconds(15));
    ::close(holder);
    EXPECT_EQ(status, EXIT_FAILURE) << helper.standard_error();
    const std::string said = helper.standard_error();
    EXPECT_NE(said.find("[ERROR] Port " + std::to_string(PORT) + " is already in use."), std::string::npos) << said;
    EXPECT_NE(said.find("quit it, then start the helper again"), std::string::npos) << said;
}

// A second start whose first helper holds the lock but does not answer (its
// socket removed, as a temporary-files cleaner may do): headless, no box
// waits on a screen nobody sees; the words go to standard error.
TEST_F(App, AHeadlessSecondStartWhoseFirstDoesNotAnswerSaysSoAndEnds) {
    RunningHelper first(runtime_dir_.path());
    ASSERT_TRUE(first_health(first));
    int removed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_dir_.path())) {
        if (entry.is_socket()) removed += static_cast<int>(std::filesystem::remove(entry.path()));
    }
    ASSERT_GT(removed, 0) << "no hand-over socket found";
    RunningHelper second(runtime_dir_.path(), {}, Display::none);
    EXPECT_EQ(second.exit_status(std::chrono::seconds(20)), EXIT_FAILURE)
        << "it hangs, or ends as if it had handed over";
    EXPECT_NE(second.standard_error().find("seems to be running already, but it does not answer"), std::string::npos)
        << second.standard_error();
    EXPECT_TRUE(first.still_running());
}
#endif

TEST_F(App, ASecondStartHandsOverToTheFirstAndEndsWithZero) {
    RunningHelper first(runtime_dir_.path());
    ASSERT_TRUE(first_health(first));
    const auto in_use = job_folder_in(runtime_dir_.path(), "kaldri-job-InUse1");  // the first one's job

    RunningHelper second(runtime_dir_.path());
    EXPECT_EQ(second.exit_status(std::chrono::seconds(15)), 0);
    EXPECT_TRUE(first.still_running());
    EXPECT_TRUE(std::filesystem::exists(in_use)) << "a second start swept the running helper's job folder";
    const auto res = health_check();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result_int(), 200);
}

// Any web page may open the helper's link, with anything in it: the helper
// starts, or the running one shows its window, and nothing else happens.
TEST_F(App, HostileLinksOnlyStartTheHelperOrShowTheRunningOne) {
    const std::string scheme = std::string(PACKAGE_NAME) + ":";
    std::string controls = scheme + "//start/";
    for (int c = 1; c < 32; ++c) controls += static_cast<char>(c);
    controls += "\x7f\xff\xfe%00%0a?q=\";rm -rf ~;#frag";
    RunningHelper first(runtime_dir_.path(), {scheme + "//start?" + std::string(100'000, 'a'), controls,
                                              "https://evil.example/", "mailto:" + scheme});
    const auto res = first_health(first);
    ASSERT_TRUE(res) << "the helper did not start from the links";
    EXPECT_EQ(res->result_int(), 200);

    // Many at once, each a later start: each hands over and ends with 0.
    std::vector<std::unique_ptr<RunningHelper>> later;
    later.reserve(12);
    for (int i = 0; i < 12; ++i) {
        later.push_back(std::make_unique<RunningHelper>(
            runtime_dir_.path(), std::vector<std::string>{i % 2 ? controls : scheme + "//start/" + std::to_string(i)}));
    }
    for (auto& start : later) EXPECT_EQ(start->exit_status(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(first.still_running());
    const auto after = health_check();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result_int(), 200);
}

TEST_F(App, EachEndingSignalEndsItAsQuitDoesAndFreesThePort) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        RunningHelper helper(runtime_dir_.path());
        ASSERT_TRUE(first_health(helper)) << strsignal(signal_number);
        helper.send(signal_number);
        EXPECT_EQ(helper.exit_status(std::chrono::seconds(15)), 0) << strsignal(signal_number);
        EXPECT_TRUE(port_is_free(PORT)) << strsignal(signal_number);
    }
}

}  // namespace
}  // namespace kaldri

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const auto why_not = kaldri::enter_private_loopback(); !why_not.empty())
        std::cerr << "app_tests: on this machine's loopback (" << why_not << ")\n";
    return RUN_ALL_TESTS();
}

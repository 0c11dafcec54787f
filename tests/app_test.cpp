// Starts the built helper, headless, and talks to it on its real port, as the
// site's page would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "constants.h"

namespace kaldri {
namespace {

class RunningHelper {
public:
    RunningHelper() {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(HELPER_BINARY, HELPER_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~RunningHelper() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool still_running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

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
    pid_t pid_;
};

// The first answer to /health, waiting while the helper starts.
httplib::Result first_health(RunningHelper& helper) {
    httplib::Client client("127.0.0.1", PORT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto res = client.Get("/health", {{"Origin", site_origin()}});
    while (!res && helper.still_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res = client.Get("/health", {{"Origin", site_origin()}});
    }
    return res;
}

TEST(App, AnswersHealthOnItsPortForTheSitesPage) {
    RunningHelper helper;
    const auto res = first_health(helper);
    ASSERT_TRUE(res) << "the helper never answered on port " << PORT;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true,"service":"kaldri-quenlow","version":"1.4.2"})");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), site_origin());
}

TEST(App, ASecondStartHandsOverToTheFirstAndEndsWithZero) {
    RunningHelper first;
    ASSERT_TRUE(first_health(first));

    RunningHelper second;
    EXPECT_EQ(second.exit_status(std::chrono::seconds(15)), 0);
    EXPECT_TRUE(first.still_running());
    const auto res = httplib::Client("127.0.0.1", PORT).Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace kaldri

// Starts the built helper, headless, and talks to it on its real port, as the
// site's page would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "constants.h"
#include "raw_http.h"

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

TEST(App, AnswersHealthOnItsPortForTheSitesPage) {
    RunningHelper helper;
    const auto res = first_health(helper);
    ASSERT_TRUE(res) << "the helper never answered on port " << PORT;
    EXPECT_EQ(res->result_int(), 200);
    EXPECT_EQ(res->body(), std::string(R"({"ok":true,"service":")") + SERVICE + R"(","version":")" + VERSION + R"("})");
    EXPECT_EQ((*res)[http::field::access_control_allow_origin], site_origin());
}

TEST(App, ASecondStartHandsOverToTheFirstAndEndsWithZero) {
    RunningHelper first;
    ASSERT_TRUE(first_health(first));

    RunningHelper second;
    EXPECT_EQ(second.exit_status(std::chrono::seconds(15)), 0);
    EXPECT_TRUE(first.still_running());
    const auto res = health_check();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result_int(), 200);
}

}  // namespace
}  // namespace kaldri

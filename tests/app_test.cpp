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

private:
    pid_t pid_;
};

TEST(App, AnswersHealthOnItsPortForTheSitesPage) {
    RunningHelper helper;
    httplib::Client client("127.0.0.1", PORT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto res = client.Get("/health", {{"Origin", site_origin()}});
    while (!res && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(helper.still_running());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res = client.Get("/health", {{"Origin", site_origin()}});
    }
    ASSERT_TRUE(res) << "the helper never answered on port " << PORT;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true,"service":"kaldri-quenlow","version":"1.4.2"})");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), site_origin());
}

}  // namespace
}  // namespace kaldri

/*
 * Runs the helper's service function against a real window and checks what the user then sees: the
 * log's lines, the card's title, subtitle and dot. Most tests call run_service on their own thread
 * with a small listener that fails, returns or serves, then run the posted updates, because the
 * window changes only when its loop handles them. The listener's outcome decides the state: an
 * exception gives the red card, a plain return leaves the green one. Two tests use promises to
 * hold a job or a check back, so that what must not wait for it can be seen first.
 */
#include "service_thread.h"
#include "constants.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "activity_log.h"
#include "api_server.h"
#include "eventually.h"
#include "gui_fixture.h"
#include "raw_http.h"

namespace kaldri {
namespace {

#ifdef __APPLE__
// A macro, not a constant, so that it joins the string literals around it in STARTUP_LINES.
#define BUILT_FOR "macOS"
#else
#define BUILT_FOR "Linux"
#endif

// These lines stand in the log even when the listener then fails, so the failure tests expect them
// in front of their error.
const QString STARTUP_LINES = QString("[INFO] KALDRI Quenlow Helper v%1 (" BUILT_FOR
                                      ")\n"
                                      "[INFO] Listening on http://127.0.0.1:%2\n"
                                      "[INFO] Open %3 and start analyzing!\n"
                                      "[----] Waiting for requests...\n")
                                  .arg(VERSION)
                                  .arg(PORT)
                                  .arg(SITE_HOST);

// A loopback port held by a plain socket for the life of the object.
class HeldPort {
public:
    // Port 0 lets the system pick a free port, and getsockname then tells which. The member
    // initializers run before this body, so fd_ is already an open socket here.
    HeldPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        [[maybe_unused]] const int bound = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(fd_, 1);
        socklen_t length = sizeof(address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd_); }
    int port = 0;

private:
    int fd_ = socket(AF_INET, SOCK_STREAM, 0);
};

// The socket holds a port the system picked, yet the messages name PORT: run_service takes the
// number from the helper's constant, not from the failed bind. The server needs no job function,
// since it never gets to serve.
TEST(ServiceThread, ABusyPortShowsTheStartupLinesThenThePortInUseState) {
    HeldPort held;
    ActivityLog activity([] { return std::tm{}; });
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    run_service(gui, [&] {
        JobBoard board(activity);
        ApiServer server(activity, board, nullptr, ApiIdentity{});
        server.bind("127.0.0.1", held.port);
        server.serve();
    });
    run_posted_updates();
    // After the failure, what to do about it: in the log and under the card.
    const QString remedy = QString("Another program holds port %1: quit it, then start the helper again.").arg(PORT);
    EXPECT_EQ(log_text(gui),
              STARTUP_LINES + QString("[ERROR] Port %1 is already in use.\n[INFO] ").arg(PORT) + remedy + "\n");
    EXPECT_EQ(text_of(gui.card().title()), "Error: Port in use");
    EXPECT_EQ(text_of(gui.card().sub()), "Port " + std::to_string(PORT) + " already in use");
    EXPECT_EQ(dot_color(gui), palette::RED);
    EXPECT_FALSE(gui.card().notices().isHidden());
    EXPECT_EQ(gui.card().notices().text(), remedy);
}

// The text is 18 characters and 70 exclamation marks, 88 in all. The log has it whole; the
// subtitle keeps the first 60, so 42 of the marks.
TEST(ServiceThread, AnyOtherFailureIsAStartupErrorWithItsTextCut) {
    const std::string text = "listener gave up: " + std::string(70, '!');
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    run_service(gui, [&] { throw std::runtime_error(text); });
    run_posted_updates();
    EXPECT_EQ(log_text(gui), STARTUP_LINES + QString::fromStdString("[ERROR] " + text + "\n"));
    EXPECT_EQ(text_of(gui.card().title()), "Startup error");
    EXPECT_EQ(text_of(gui.card().sub()), text.substr(0, 60));
}

// The failing network below is Linux's: a listening socket shut down under a
// pending accept makes it fail with EINVAL.
#ifdef __linux__
// This process's listening socket on `port`: what a failing network would
// take away from the listener.
int listening_socket(int port) {
    // Descriptors 0 to 2 are the standard streams. For a number that is closed or no socket
    // getsockname fails, and the scan goes on.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int listening = 0;
        socklen_t flag_length = sizeof(listening);
        // An accepted connection has the same local port as its listener, so the port alone is not
        // enough: SO_ACCEPTCONN is set only on the listening one.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening) {
            return fd;
        }
    }
    return -1;
}

TEST(ServiceThread, AListenerThatFailsDuringAJobShowsItAtOnce) {
    // As in the helper, the server stays when its listener fails: its job
    // ends as any job ends, and only then does the test let the server go.
    ActivityLog activity([] { return std::tm{}; });
    JobBoard board(activity);
    // A promise cannot be copied; behind a shared_ptr, the job function that captures it can be.
    auto started = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    auto server = std::make_unique<ApiServer>(
        activity, board,
        [started, released = release.get_future().share()](const DownloadRequest& request, JobTicket&,
                                                           const std::filesystem::path&) {
            started->set_value();
            released.wait();
            return JobDone{request.jobId};
        },
        ApiIdentity{});
    // Port 0 again: bind returns the port the system chose, and the page connects to that one.
    const int port = server->bind("127.0.0.1", 0);
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    // serve blocks, so it gets a thread, while the test's thread stays free to run the window's
    // updates.
    std::thread service([&gui, &server] { run_service(gui, [&server] { server->serve(); }); });
    RawClient page(port);
    page.send(request_text("POST", "/api/download-and-upload", port, {{"Content-Type", "application/json"}},
                           R"({"youtubeUrl":"https://v.example/w","uploadUrl":"https://u.example/up",)"
                           R"("uploadToken":"t","jobId":"j"})"));
    // From here the job is known to be inside its function, held there until release is set.
    started->get_future().wait();

    // The network goes from under the listener while the job runs on.
    ASSERT_GE(::shutdown(listening_socket(port), SHUT_RDWR), 0);
    // The answer is kept and checked only after the release and the join, so the job is let go
    // whether or not the card turned red.
    const bool shown = eventually([&] {
        run_posted_updates();
        return dot_color(gui) == palette::RED;
    });
    release.set_value();
    service.join();
    // The job's own thread goes on to end the job and take it off the board;
    // the server, and then the board, go after that.
    EXPECT_TRUE(eventually([&] { return !board.find("j"); }));
    EXPECT_TRUE(shown) << "the failure waits for the job";
    EXPECT_TRUE(log_text(gui).contains("[ERROR] ")) << log_text(gui).toStdString();
}
#else
// The same name as on Linux, so that other systems report the test as skipped instead of leaving
// it out.
TEST(ServiceThread, AListenerThatFailsDuringAJobShowsItAtOnce) {
    GTEST_SKIP() << "needs Linux's failing accept (a listening socket shut down under it)";
}
#endif

// A listener that returns without throwing is no failure: no line is added and the card stays
// green.
TEST(ServiceThread, AListenerThatStopsCleanlyLeavesTheReadyState) {
    KALDRIHelperGUI gui(
        PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
    run_service(gui, [] {});
    run_posted_updates();
    EXPECT_EQ(log_text(gui), STARTUP_LINES);
    EXPECT_EQ(text_of(gui.card().title()), "Connected \u2014 Ready");
    EXPECT_EQ(dot_color(gui), palette::GREEN);
}

// Each case holds its check back until the listener has run, then compares the whole log. The
// second check throws, which must end as one warning line and not take the helper down.
TEST(ServiceThread, TheStartupCheckRunsBesideTheListenerAndItsLinesFollowTheStartupLines) {
    const struct {
        StartupCheck check;
        QString lines;
    } cases[] = {
        {[] {
             return std::vector<std::string>{"[WARN] one", "[WARN] two"};
         },
         "[WARN] one\n[WARN] two\n"},
        {[]() -> std::vector<std::string> { throw std::runtime_error("no way"); },
         "[WARN] The start-up check failed: no way\n"},
    };
    for (const auto& c : cases) {
        std::promise<void> release;
        auto released = release.get_future().share();
        bool served = false;
        KALDRIHelperGUI gui(
            PORT, VERSION, [](KALDRIHelperGUI&) {}, [](int) {});
        // If run_service waited for the check, it would never return here, as release is set only
        // afterwards.
        run_service(
            gui, [&] { served = true; },
            [released, check = c.check] {
                released.wait();
                return check();
            });
        EXPECT_TRUE(served) << "the listener does not wait for the check";
        release.set_value();
        // The check's lines arrive through the loop at no known moment, so the log is polled;
        // after ten seconds the comparison below reports what is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log_text(gui) != STARTUP_LINES + c.lines && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(log_text(gui), STARTUP_LINES + c.lines);
    }
}

// The listener blocks until release is set, which happens after the window is built. Were it run
// on the calling thread, the constructor would never return.
TEST(ServiceThread, RunsOnItsOwnThreadAndReturnsAtOnce) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<std::thread::id> served_on;
    KALDRIHelperGUI gui(
        PORT, VERSION,
        [&](KALDRIHelperGUI& self) {
            start_service_thread(self, [&served_on, released] {
                served_on.set_value(std::this_thread::get_id());
                released.wait();
            });
        },
        [](int) {});
    EXPECT_TRUE(served_on.get_future().get() != std::this_thread::get_id());
    release.set_value();
}

}  // namespace
}  // namespace kaldri

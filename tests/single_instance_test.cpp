#include "single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "constants.h"
#include "unreachable_first.h"

namespace kaldri {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public testing::Test {
protected:
    // Runs the UI loop until `done` or five seconds have passed.
    static bool run_until(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more after the loop, so the result is the condition's last state and a
        // timeout gives false.
        return done();
    }

    QTemporaryDir dir_;
    // Built from dir_, so it must be declared after it. A fresh directory for each test keeps
    // their locks and sockets apart.
    const QString base_ = dir_.path() + "/helper";
};

TEST_F(SingleInstanceTest, ALaterStartAsksTheFirstToShowItsWindow) {
    SingleInstance first(base_);
    ASSERT_TRUE(first.is_first());
    int shown = 0;
    first.on_show_request([&shown] { ++shown; });

    SingleInstance later(base_);
    EXPECT_FALSE(later.is_first());
    EXPECT_TRUE(later.ask_first_to_show(2s));
    EXPECT_TRUE(run_until([&] { return shown == 1; }));
}

TEST_F(SingleInstanceTest, ALaterStartFromALinkSaysSoAndAPeerThatFloodsIsCutOff) {
    SingleInstance first(base_);
    ASSERT_TRUE(first.is_first());
    int shown = 0;
    int links = 0;
    first.on_show_request([&shown] { ++shown; });
    first.on_link_request([&links] { ++links; });
    EXPECT_TRUE(SingleInstance(base_).ask_first_to_show(2s, true));
    EXPECT_TRUE(SingleInstance(base_).ask_first_to_show(2s, false));
    EXPECT_TRUE(run_until([&] { return shown == 2 && links == 1; })) << shown << " shown, " << links << " links";

    // A peer of this user that sends a megabyte with no line end asks for
    // nothing, and the first goes on answering.
    QLocalSocket flood;
    flood.connectToServer(base_ + ".sock");
    ASSERT_TRUE(flood.waitForConnected(2000));
    flood.write(QByteArray(qsizetype{1024} * 1024, 's'));
    EXPECT_TRUE(run_until([&] {
        flood.waitForBytesWritten(10);
        return flood.state() == QLocalSocket::UnconnectedState;
    })) << "the flooding peer stays connected";
    EXPECT_TRUE(SingleInstance(base_).ask_first_to_show(2s));
    EXPECT_TRUE(run_until([&] { return shown == 3; }));
    EXPECT_EQ(links, 1);
}

TEST_F(SingleInstanceTest, WithNoFirstALaterStartGivesUpAndSaysHowToRecover) {
    QLockFile held(base_ + ".lock");
    ASSERT_TRUE(held.tryLock(0));  // a first that holds the lock but never listens
    SingleInstance later(base_);
    EXPECT_FALSE(later.is_first());
    // The lock is held but nothing listens on the socket, so the request can only run out of its
    // 300 ms.
    EXPECT_FALSE(later.ask_first_to_show(300ms));

    const auto box = unreachable_first_box(later.lock_file());
    EXPECT_EQ(box->windowTitle(), APP_TITLE);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->text().contains("does not answer")) << box->text().toStdString();
    EXPECT_TRUE(box->informativeText().contains("End the other helper"));
    EXPECT_TRUE(box->informativeText().endsWith(base_ + ".lock")) << box->informativeText().toStdString();
}

TEST_F(SingleInstanceTest, ACrashedHelpersLockAndSocketAreCleared) {
    // A helper that dies holding its lock and leaving its socket file.
    const pid_t crashed = fork();
    if (crashed == 0) {
        // _exit skips destructors, so QLockFile never removes its file and the bound socket file
        // is left behind as well.
        QLockFile lock(base_ + ".lock");
        lock.setStaleLockTime(0);
        const bool locked = lock.tryLock(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first: the path is copied without its terminator, and the zeros after it end the
        // string.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(base_ + ".sock");
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::_exit(locked && bound ? 0 : 1);
    }
    // Waiting also reaps the child, so the process id in the lock file no longer belongs to a
    // process when `next` looks at it.
    int status = 0;
    ::waitpid(crashed, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFile::exists(base_ + ".lock"));
    ASSERT_TRUE(QFile::exists(base_ + ".sock"));

    SingleInstance next(base_);
    ASSERT_TRUE(next.is_first());
    bool shown = false;
    next.on_show_request([&shown] { shown = true; });
    // The asking instance is a temporary, gone at the end of this statement; the request has to
    // take effect without it.
    EXPECT_TRUE(SingleInstance(base_).ask_first_to_show(2s));
    EXPECT_TRUE(run_until([&] { return shown; }));
}

TEST_F(SingleInstanceTest, TwoStartsAtTheSameMomentEndWithOneFirst) {
    std::atomic<int> firsts = 0;
    std::atomic<int> ready = 0;
    std::atomic<int> ended = 0;
    const auto start = [&] {
        {
            ++ready;
            while (ready < 2) std::this_thread::yield();
            SingleInstance instance(base_);
            if (instance.is_first()) ++firsts;
            // Both hold on until both have decided.
            ++ready;
            while (ready < 4) std::this_thread::yield();
        }
        // The thread's last touch of this test's stack. QThread::wait joins
        // inside Qt, where ThreadSanitizer does not see it; this it sees.
        ++ended;
    };
    // QThreads: the losing start's socket needs a Qt thread to live on.
    std::unique_ptr<QThread> a(QThread::create(start)), b(QThread::create(start));
    a->start();
    b->start();
    a->wait();
    b->wait();
    while (ended < 2) std::this_thread::yield();
    EXPECT_EQ(firsts, 1);
}

}  // namespace
}  // namespace kaldri

#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "version.h"

namespace kaldri {
namespace {

// Framed as one line each, so a later version can add requests of its own
// and an earlier one ignores those it does not know.
constexpr char SHOW_REQUEST[] = "show\n";
constexpr char LINK_REQUEST[] = "link\n";
// Longer than any request: a peer that sends more without a line end is cut off.
constexpr qint64 MAX_REQUEST_BYTES = 256;

}  // namespace

SingleInstance::SingleInstance(const QString& base) : lock_(base + ".lock"), socket_path_(base + ".sock") {
    // Held for the life of the process: only a dead holder makes it stale.
    lock_.setStaleLockTime(0);
    if (!lock_.tryLock(0)) return;

    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file still there is a crashed helper's.
    QLocalServer::removeServer(socket_path_);
    if (!server_->listen(socket_path_)) {
        qWarning("Cannot listen on %s: %s", qPrintable(socket_path_), qPrintable(server_->errorString()));
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            const auto read_requests = [this, peer] {
                while (peer->canReadLine()) {
                    const QByteArray request = peer->readLine(MAX_REQUEST_BYTES);
                    if (request == SHOW_REQUEST && on_show_) on_show_();
                    if (request == LINK_REQUEST && on_link_) on_link_();
                }
                if (peer->bytesAvailable() > MAX_REQUEST_BYTES) peer->abort();
            };
            QObject::connect(peer, &QLocalSocket::readyRead, peer, read_requests);
            QObject::connect(peer, &QLocalSocket::disconnected, peer, [peer, read_requests] {
                read_requests();
                peer->deleteLater();
            });
            read_requests();
        }
    });
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::on_show_request(std::function<void()> on_show) { on_show_ = std::move(on_show); }

void SingleInstance::on_link_request(std::function<void()> on_link) { on_link_ = std::move(on_link); }

bool SingleInstance::ask_first_to_show(std::chrono::milliseconds patience, bool from_link) const {
    QElapsedTimer waited;
    waited.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socket_path_);
        if (socket.waitForConnected(200)) break;
        if (waited.elapsed() >= patience.count()) return false;
        QThread::msleep(50);  // the first may hold the lock but not listen yet
    }
    socket.write(SHOW_REQUEST);
    if (from_link) socket.write(LINK_REQUEST);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

QString default_instance_base() {
#ifdef Q_OS_MACOS
    // The user's caches folder, which macOS never clears under a running app
    // (the private temporary folder's old files are swept), and which follows
    // $HOME, as the tests' own homes need. A socket's name holds 104 bytes at
    // most: a home too long for it falls back to that temporary folder.
    constexpr qsizetype SOCKET_PATH_BYTES = 103;
    const QString home = qEnvironmentVariable("HOME");
    const QString caches = home + "/Library/Caches";
    const QString base = caches + "/" + PACKAGE_NAME;
    if (home.startsWith('/') && (base + ".sock").toUtf8().size() <= SOCKET_PATH_BYTES && QDir().mkpath(caches)) {
        return base;
    }
    return QDir::tempPath() + "/" + PACKAGE_NAME;
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + "/" + PACKAGE_NAME;
#endif
}

}  // namespace kaldri

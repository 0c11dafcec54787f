#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QLockFile>
#include <QString>

class QLocalServer;

namespace kaldri {

// One helper per user. The first start holds a lock file and listens on a
// local socket that only this user can open; a later start, instead of
// fighting over the port, asks the first to show its window and ends. This is
// what macOS does by itself when the same app is opened again from the
// Finder; a start from Terminal, a second copy of the app or a start on
// Linux needs it done by hand.
class SingleInstance {
public:
    // `base` names the lock file (base + ".lock") and the socket
    // (base + ".sock"). Whoever gets the lock is the first; a lock left by a
    // process that is gone is cleared, and so is its socket.
    explicit SingleInstance(const QString& base);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool is_first() const { return server_ != nullptr; }
    QString lock_file() const { return lock_.fileName(); }

    // First start: `on_show` runs on the UI thread whenever a later start asks,
    // and `on_link` after it when that start was opened from a link.
    void on_show_request(std::function<void()> on_show);
    void on_link_request(std::function<void()> on_link);

    // Later start: asks the first to show its window, retrying for `patience`
    // while the first may still be starting, and says whether a link opened
    // this start. True once the request is sent.
    bool ask_first_to_show(std::chrono::milliseconds patience, bool from_link = false) const;

private:
    QLockFile lock_;
    QString socket_path_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> on_show_;
    std::function<void()> on_link_;
};

// A folder of the user's own (the runtime folder; on macOS the caches folder)
// and the helper's name in it.
QString default_instance_base();

}  // namespace kaldri

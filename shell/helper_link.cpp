/*
 * Recognises a link by its scheme alone, on the command line or as a Qt event, and passes on only
 * that one came; a separate limiter spaces out the log line.
 */
#include "helper_link.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileOpenEvent>
#include <QUrl>

#include "ascii_case.h"
#include "version.h"

namespace kaldri {

bool is_helper_link(std::string_view arg) {
    // Only the scheme is read, however long the rest.
    const std::string_view scheme = PACKAGE_NAME;
    // The size test comes first, so a bare scheme with no colon is refused before the index could
    // read past the end. Only the argument is lowered, so PACKAGE_NAME must itself be lowercase.
    return arg.size() > scheme.size() && arg[scheme.size()] == ':' &&
           ascii_lower(arg.substr(0, scheme.size())) == scheme;
}

bool started_from_link(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && is_helper_link(argv[i])) return true;
    }
    return false;
}

LinkOpenWatch::LinkOpenWatch(std::function<void()> on_link) : on_link_(std::move(on_link)) {
    QDesktopServices::setUrlHandler(QString::fromLatin1(PACKAGE_NAME), this, "open_link");
}

LinkOpenWatch::~LinkOpenWatch() { QDesktopServices::unsetUrlHandler(QString::fromLatin1(PACKAGE_NAME)); }

void LinkOpenWatch::open_link(const QUrl& url) {
    if (url.scheme() == QLatin1String(PACKAGE_NAME) && on_link_) on_link_();
}

bool LinkOpenWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        // Qt lowers the scheme as it parses the link.
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.scheme() == QLatin1String(PACKAGE_NAME)) {
            if (on_link_) on_link_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

std::optional<const char*> LinkLine::on_link(std::chrono::steady_clock::time_point now) {
    // A dropped link leaves last_ alone, so the interval runs from the last line given: links at
    // 0, 3 and 5 seconds give lines at 0 and 5.
    if (last_ && now - *last_ < INTERVAL) return std::nullopt;
    last_ = now;
    return TEXT;
}

}  // namespace kaldri

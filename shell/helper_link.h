#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include <QObject>
#include <QUrl>

namespace kaldri {

// A page starts the helper through a link of its own scheme
// ("kaldri-quenlow-helper://start"). Any web page can open one, so the link
// says nothing the helper acts on: it starts the helper or shows its window,
// and the rest of it is never read, kept or shown.

// True when `arg` is such a link: the scheme and a colon, in any case.
bool is_helper_link(std::string_view arg);

// True when the command line (argv[1..], as Qt left it) holds such a link.
bool started_from_link(int argc, char** argv);

// macOS hands a link to a running application, or to the one it starts for
// it, as Qt's URL-open event, or to the handler of its scheme (some Qt
// versions only so). Catches both for the helper's scheme and calls
// `on_link` on the UI thread; make it, and install it on the application,
// as soon as the application exists, so that a link that started the helper
// is not missed.
class LinkOpenWatch : public QObject {
    Q_OBJECT

public:
    explicit LinkOpenWatch(std::function<void()> on_link);
    ~LinkOpenWatch() override;
    LinkOpenWatch(const LinkOpenWatch&) = delete;
    LinkOpenWatch& operator=(const LinkOpenWatch&) = delete;

    // The scheme's handler (QDesktopServices::setUrlHandler).
    Q_INVOKABLE void open_link(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> on_link_;
};

// The activity line for links, at most once per interval however many links
// arrive: a page that opens a flood of them gets one line, not a flooded log.
// UI thread only.
class LinkLine {
public:
    static constexpr std::chrono::seconds INTERVAL{5};
    static constexpr const char* TEXT = "Opened from a link";

    // The line to write for a link that arrives now, if any.
    std::optional<const char*> on_link(std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace kaldri

#pragma once

#include <functional>

#include <QWidget>

namespace kaldri {

// The top-level window. The user's close request does not close it: it goes
// to the controller, which decides what closing means.
class RootWindow : public QWidget {
public:
    explicit RootWindow(std::function<void()> on_close_request) : on_close_request_(std::move(on_close_request)) {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> on_close_request_;
};

}  // namespace kaldri

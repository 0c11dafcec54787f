#pragma once

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include "helper_gui.h"
#include "log_view.h"
#include "look.h"
#include "status_card.h"
#include "status_dot.h"
#include "waiting_list.h"

namespace kaldri {

// Runs every update posted to the UI loop so far: the posted start of the
// window's update timer, then the timer, due at once.
inline void run_posted_updates() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the UI loop for a while, as the user's desktop would.
inline void run_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Past the next refresh of the job's word and the waiting list.
inline void next_refresh() { run_for(WindowTimes{}.job_refresh + std::chrono::milliseconds(50)); }

inline std::string text_of(const QLabel& label) { return label.text().toStdString(); }

inline QString log_text(const KALDRIHelperGUI& gui) { return gui.log_view().text_box().toPlainText(); }

// The colour the dot is drawn in, as the style sheet left it.
inline QString dot_color(const KALDRIHelperGUI& gui) {
    gui.card().dot().ensurePolished();
    return gui.card().dot().palette().color(QPalette::WindowText).name();
}

}  // namespace kaldri

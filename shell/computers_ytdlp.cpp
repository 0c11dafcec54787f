/*
 * Gathers the folders to search for programs and, at start, checks the yt-dlp there and gives
 * notice when none is found.
 */
#include "computers_ytdlp.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>

#include "program_places.h"
#include "ytdlp_check.h"

namespace kaldri {

ProgramPlaces this_computers_places() {
    // getenv gives null for an unset variable, and that null is passed on.
    return program_places(QCoreApplication::applicationDirPath().toStdString(), std::getenv("PATH"),
                          platform_program_dirs(std::getenv("HOME")));
}

std::vector<std::string> ComputersYtDlp::startup_lines() {
    auto lines = check_ytdlp(local_, std::chrono::system_clock::now());
    // The callback may be empty, as the constructor's default leaves it.
    if (readiness_ && !local_.newest_ytdlp()) readiness_(no_ytdlp_notice(""));
    return lines;
}

}  // namespace kaldri

#include "login_start.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "version.h"

namespace kaldri {
namespace fs = std::filesystem;

XdgLoginStart::XdgLoginStart(const fs::path& folder, fs::path program)
    : entry_(folder / (std::string(PACKAGE_NAME) + ".desktop")), program_(std::move(program)) {}

bool XdgLoginStart::enabled() const {
    std::error_code error;
    return fs::is_regular_file(entry_, error);
}

void XdgLoginStart::set(bool on) {
    std::error_code error;
    if (!on) {
        if (!fs::remove(entry_, error) && error) {
            throw std::runtime_error("cannot remove " + entry_.string() + ": " + error.message());
        }
        return;
    }
    const std::string exec = desktop_exec(program_);
    fs::create_directories(entry_.parent_path(), error);
    if (error) throw std::runtime_error("cannot make " + entry_.parent_path().string() + ": " + error.message());
    // Written whole beside it, then moved into place: the session never
    // reads half an entry.
    const fs::path written = entry_.string() + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << APP_TITLE << "\n"
            << "Comment=Lets the site's page send videos to this computer\n"
            << "Exec=" << exec << "\n"
            << "Icon=" << PACKAGE_NAME << "\n"
            << "Terminal=false\n"
            << "X-GNOME-Autostart-enabled=true\n";
        out.close();
        if (!out) throw std::runtime_error("cannot write " + written.string());
    }
    fs::rename(written, entry_, error);
    if (error) {
        fs::remove(written);
        throw std::runtime_error("cannot write " + entry_.string() + ": " + error.message());
    }
}

std::optional<fs::path> autostart_folder() {
    // NOLINTBEGIN(concurrency-mt-unsafe): nothing in the helper sets the environment
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute()) {
        return fs::path(config) / "autostart";
    }
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "autostart";
    // NOLINTEND(concurrency-mt-unsafe)
    return std::nullopt;
}

std::string desktop_exec(const fs::path& program) {
    std::string text = program.string();
    // What quoting would have to escape twice over (once for the entry's
    // string, once for its Exec), a path does not hold in practice: refused.
    if (text.find_first_of("\"`$\\%\n\r") != std::string::npos) {
        throw std::runtime_error("the helper's path holds a character an autostart entry cannot name: " + text);
    }
    // Reserved characters, which only a quoted argument may hold.
    if (text.find_first_of(" \t'><~|&;*?#()=") == std::string::npos) return text;
    return "\"" + text + "\"";
}

}  // namespace kaldri

#include "challenge_scripts.h"

#include "program_places.h"

namespace kaldri {
namespace {

constexpr std::string_view LIBRARIES = "[debug] Optional libraries: ";
// The package's module, as yt-dlp names it there, before its version.
constexpr std::string_view SCRIPTS = "yt_dlp_ejs";

}  // namespace

std::optional<bool> challenge_scripts_in(std::string_view line) {
    if (!line.starts_with(LIBRARIES)) return std::nullopt;
    line.remove_prefix(LIBRARIES.size());
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = std::min(line.find(", ", start), line.size());
        const std::string_view library = line.substr(start, end - start);
        if (library == SCRIPTS || (library.starts_with(SCRIPTS) && library[SCRIPTS.size()] == '-')) return true;
        start = end + 2;
    }
    return false;
}

std::optional<bool> ask_challenge_scripts(const std::filesystem::path& program,
                                          const std::vector<std::filesystem::path>& child_path,
                                          std::chrono::milliseconds time_limit, ChildStopper* stopper) {
    std::optional<bool> carries;
    ChildCommand command;
    command.program = program.string();
    command.args = {"--ignore-config", "-v"};
    if (!child_path.empty()) command.environment = {{"PATH", path_variable_of(child_path)}};
    command.on_stderr_line = [&](const std::string& line) {
        if (!carries) carries = challenge_scripts_in(line);
    };
    command.time_limit = time_limit;
    command.stopper = stopper;
    const ChildExit exit = run_child(command);
    // It ends with an error for the missing address; only a timeout or a
    // signal says the header may be cut short.
    if (exit.timed_out || exit.signaled) return std::nullopt;
    return carries;
}

}  // namespace kaldri

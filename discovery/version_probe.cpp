/*
 * Runs programs to learn their version or whether they carry the challenge scripts, and remembers
 * what they said. Both lookups of the probe go through one template, which takes the file's
 * identity, looks in the map for that question, and runs the program only when nothing is kept for
 * that identity. The two maps share one mutex, held for looking up and storing but not while a
 * child runs. A failed run is an answer too, and is kept as none until the file changes.
 */
#include "version_probe.h"

#include <sys/stat.h>

#include "challenge_scripts.h"
#include "child_process.h"
#include "program_places.h"

namespace kaldri {
namespace {

// What tells one file from the next at the same path; empty when it is gone.
std::string identity_of(const std::filesystem::path& program) {
    // stat follows symbolic links, so a link pointed at another file gives another identity even
    // though the path is the same.
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0) return {};
#ifdef __APPLE__
    const auto& changed = info.st_ctimespec;
#else
    const auto& changed = info.st_ctim;
#endif
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(changed.tv_sec) + "." + std::to_string(changed.tv_nsec);
}

std::optional<std::string> ask(const std::filesystem::path& program,
                               const std::vector<std::filesystem::path>& child_path,
                               std::chrono::milliseconds time_limit, ChildStopper* stopper) {
    try {
        const auto answer = ask_version(program, child_path, time_limit, stopper);
        // A line printed before a failure does not count: the program must also have ended by
        // itself with 0.
        if (answer.exit.timed_out || answer.exit.signaled || answer.exit.code != 0) return std::nullopt;
        return answer.first_line;
    } catch (const std::exception&) {
        return std::nullopt;  // it cannot be started: no version, as for a failed run
    }
}

}  // namespace

VersionAnswer ask_version(const std::filesystem::path& program, const std::vector<std::filesystem::path>& child_path,
                          std::chrono::milliseconds time_limit, ChildStopper* stopper) {
    VersionAnswer answer;
    ChildCommand command;
    command.program = program.string();
    command.args = {"--version"};
    if (!child_path.empty()) command.environment = {{"PATH", path_variable_of(child_path)}};
    command.on_stdout_line = [&](const std::string& line) {
        // Later lines are dropped. The callback writes into `answer` by reference, which lives
        // until run_child has returned.
        if (!answer.first_line) answer.first_line = line;
    };
    command.time_limit = time_limit;
    command.stopper = stopper;
    answer.exit = run_child(command);
    return answer;
}

template <class Value, class Ask>
Value VersionProbe::kept_or_asked(Answers<Value> VersionProbe::*answers, const std::filesystem::path& program,
                                  ChildStopper* stopper, const Ask& ask) {
    // Taken before the program runs. If the file is replaced meanwhile, the answer is stored under
    // the old identity, so the next call sees a mismatch and asks again; an identity taken
    // afterwards would tie the old answer to the new file.
    const std::string identity = identity_of(program);
    if (identity.empty()) return Value{};
    {
        const MutexLock lock(mutex_);
        const auto known = (this->*answers).find(program);
        if (known != (this->*answers).end() && known->second.identity == identity) return known->second.value;
    }
    // Asked outside the lock: another program may be asked meanwhile.
    Value value = ask();
    // A run ended by the stopper looks like a program that gave no answer. Storing it would make a
    // working program seem broken to later jobs.
    if (stopper && stopper->stopped()) return Value{};
    // Two threads may both have found nothing and asked the same program; the one that stores last
    // overwrites the other's entry.
    const MutexLock lock(mutex_);
    (this->*answers)[program] = {identity, value};
    return value;
}

std::optional<std::string> VersionProbe::first_line(const std::filesystem::path& program,
                                                    const std::vector<std::filesystem::path>& child_path,
                                                    ChildStopper* stopper) {
    return kept_or_asked(&VersionProbe::answers_, program, stopper,
                         [&] { return ask(program, child_path, time_limit_, stopper); });
}

std::optional<bool> VersionProbe::challenge_scripts(const std::filesystem::path& program,
                                                    const std::vector<std::filesystem::path>& child_path,
                                                    ChildStopper* stopper) {
    return kept_or_asked(&VersionProbe::scripts_, program, stopper, [&]() -> std::optional<bool> {
        try {
            return ask_challenge_scripts(program, child_path, time_limit_, stopper);
        } catch (const std::exception&) {
            return std::nullopt;  // it cannot be started: it says nothing
        }
    });
}

}  // namespace kaldri

#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "mutex.h"

namespace kaldri {

// A program's `--version` answers in about a second; past this it is stuck.
inline constexpr std::chrono::seconds VERSION_TIME_LIMIT{10};

struct VersionAnswer {
    ChildExit exit;
    std::optional<std::string> first_line;  // of its standard output
};

// Runs `program --version`, with `child_path` as its PATH when given, killed
// past `time_limit` or through `stopper`. Throws std::system_error when it
// cannot be started.
VersionAnswer ask_version(const std::filesystem::path& program, const std::vector<std::filesystem::path>& child_path,
                          std::chrono::milliseconds time_limit = VERSION_TIME_LIMIT, ChildStopper* stopper = nullptr);

// Asks programs for their version, once per file: the answer is kept while
// the file stays the same (device, inode, size, change time), so each job
// can look at every candidate again without running them all. Any thread.
class VersionProbe {
public:
    explicit VersionProbe(std::chrono::milliseconds time_limit = VERSION_TIME_LIMIT) : time_limit_(time_limit) {}

    // The first line that `program --version` printed, when it ran within
    // the time limit and exited 0; none otherwise. `child_path` is its PATH.
    // A job's `stopper` ends the asking with the job; an answer cut short so
    // is not kept.
    std::optional<std::string> first_line(const std::filesystem::path& program,
                                          const std::vector<std::filesystem::path>& child_path,
                                          ChildStopper* stopper = nullptr);

    // Whether the yt-dlp at `program` carries YouTube's challenge scripts,
    // as its verbose header says (see ask_challenge_scripts); none when it
    // does not say. Kept as versions are.
    std::optional<bool> challenge_scripts(const std::filesystem::path& program,
                                          const std::vector<std::filesystem::path>& child_path,
                                          ChildStopper* stopper = nullptr);

private:
    template <class Value>
    struct Answer {
        std::string identity;
        Value value;
    };
    template <class Value>
    using Answers = std::map<std::filesystem::path, Answer<Value>>;
    // The answer kept in `answers` for the file at `program`, or `ask()`'s,
    // kept there.
    template <class Value, class Ask>
    Value kept_or_asked(Answers<Value> VersionProbe::*answers, const std::filesystem::path& program,
                        ChildStopper* stopper, const Ask& ask);

    const std::chrono::milliseconds time_limit_;
    Mutex mutex_;
    Answers<std::optional<std::string>> answers_ GUARDED_BY(mutex_);
    Answers<std::optional<bool>> scripts_ GUARDED_BY(mutex_);
};

}  // namespace kaldri

#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "file_closer.h"
#include "mutex.h"

namespace kaldri {
namespace {

Mutex capture_mutex;

// Writes all of `bytes` to `fd`, as far as it takes them.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return;  // standard error is gone: nowhere left to say it
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

CaughtLines with_stderr_caught(const std::function<void()>& work,
                               const std::function<bool(std::string_view line)>& is_callers, std::size_t max_bytes) {
    const MutexLock lock(capture_mutex);
    const std::unique_ptr<std::FILE, FileCloser> caught(std::tmpfile());
    const int saved = caught ? ::dup(STDERR_FILENO) : -1;
    if (saved < 0) {
        work();  // nowhere to catch it: it goes where it would have gone
        return {};
    }
    std::fflush(stderr);
    ::dup2(::fileno(caught.get()), STDERR_FILENO);
    struct Restore {
        int saved;
        ~Restore() {
            std::fflush(stderr);
            ::dup2(saved, STDERR_FILENO);
        }
    };
    {
        const Restore restore{saved};
        work();
    }
    // Line by line, so that what is passed on keeps its lines whole.
    CaughtLines lines;
    std::rewind(caught.get());
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while ((length = ::getline(&buffer, &capacity, caught.get())) > 0) {
        const std::string_view line(buffer, static_cast<std::size_t>(length));
        std::string_view text = line;
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (!is_callers(text)) {
            write_all(saved, line);
        } else if (lines.text.size() + text.size() + 1 <= max_bytes) {
            lines.text.append(text).push_back('\n');
        } else {
            lines.dropped += line.size();
        }
    }
    std::free(buffer);
    ::close(saved);
    return lines;
}

}  // namespace kaldri

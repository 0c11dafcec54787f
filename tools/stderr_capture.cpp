#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace kaldri {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::mutex capture_mutex;

}  // namespace

std::string with_stderr_caught(const std::function<void()>& work, std::size_t max_bytes) {
    const std::lock_guard lock(capture_mutex);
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
            ::close(saved);
        }
    };
    {
        const Restore restore{saved};
        work();
    }
    std::string text(max_bytes, '\0');
    std::rewind(caught.get());
    text.resize(std::fread(text.data(), 1, text.size(), caught.get()));
    return text;
}

}  // namespace kaldri

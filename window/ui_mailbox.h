#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "job_progress.h"
#include "mutex.h"
#include "tool_fetch_progress.h"

namespace kaldri {

// The status card's state, which its dot shows: the helper's own with no job
// running, `working` for a job or a tool's fetch.
enum class StatusState { starting, ready, error, working };

// What stops jobs that the user can mend, each said under the card until it
// is mended: the listener could not start, or no job can get a yt-dlp.
enum class Notice { start, tools };
inline constexpr std::size_t NOTICE_KINDS = 2;

struct StatusUpdate {
    std::string title;
    std::string sub;
    StatusState state = StatusState::starting;
};

// What other threads leave for the window until the UI thread takes it: the
// newest status, the newest word on the job and on a tool's fetch, the newest
// end that tells how a job went, and the log lines. Posting is thread-safe and wakes the UI thread once for all that
// arrives before it takes; a burst of requests then costs one insert, one trim
// and one scroll instead of one each. No widget is touched here.
class UiMailbox {
public:
    // `wake` asks the UI thread to take. It is called under the mailbox's
    // lock, so it must be quick and must not post; after close() never.
    UiMailbox(std::size_t line_limit, std::function<void()> wake);
    UiMailbox(const UiMailbox&) = delete;
    UiMailbox& operator=(const UiMailbox&) = delete;

    // Any thread.
    void post_line(std::string line);
    void post_status(StatusUpdate status);
    // An empty text takes the notice away.
    void post_notice(Notice which, std::string text);
    void post_job(JobProgress job);
    void post_fetch(std::optional<ToolFetchProgress> fetch);
    void post_waiting(std::vector<WaitingJob> waiting);

    // The window is going: nothing is kept or woken from now on. When it
    // returns, no other thread is in a post.
    void close();

    struct Batch {
        std::optional<StatusUpdate> status;
        std::array<std::optional<std::string>, NOTICE_KINDS> notices;  // the newest of each kind
        std::vector<std::string> lines;
        std::optional<JobProgress> job;
        // The newest end that tells how the last job went (a success, or a
        // failure with words), though a later job's word came after it.
        std::optional<JobProgress> last_end;
        std::optional<std::optional<ToolFetchProgress>> fetch;
        std::optional<std::vector<WaitingJob>> waiting;
        bool lines_wait = false;  // lines arrived, but were not due
        bool job_waits = false;   // a job's, a fetch's or the waiting jobs' word arrived, but was not due
    };
    // The UI thread: the status and the notices always, the lines when `lines_due`, the job's
    // (with the last end), the fetch's and the waiting jobs' word when `job_due`. While something waits, the caller's
    // own timer is the wake on its way: posting does not wake again.
    Batch take(bool lines_due, bool job_due);

private:
    void wake_locked() REQUIRES(mutex_);

    const std::size_t line_limit_;
    const std::function<void()> wake_;
    Mutex mutex_;
    bool closed_ GUARDED_BY(mutex_) = false;
    bool woken_ GUARDED_BY(mutex_) = false;
    Batch pending_ GUARDED_BY(mutex_);
};

}  // namespace kaldri

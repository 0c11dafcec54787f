/*
 * Takes one job through its turn: start the ticket, make a folder, call the job function, remove
 * the folder, write the end line. Whatever the job function throws is turned into a JobFailure
 * first, so callers see one kind of failure. cancel() may come from another thread at any point;
 * the ticket's state tells it whether to drop a waiting job itself or leave the ending to run().
 */
#include "job_run.h"

#include <system_error>

#include "job_board.h"
#include "job_limits.h"
#include "private_temp_dir.h"
#include "utf8_text.h"

namespace kaldri {
// `started` changes only the page-gone text; a cancel in the helper reads the same either way.
std::string cancelled_line(const std::string& job_id, CancelReason reason, bool started) {
    const std::string job = job_short_name(job_id) + " | ";
    if (reason == CancelReason::page_gone) {
        return job + (started ? "Page went away - job cancelled" : "Page went away - dropped before it started");
    }
    return job + "Cancelled in the helper";
}

// request_ is declared before ticket_ and so filled first: the ticket takes its id from the
// member, as the parameter has been moved from.
JobRun::JobRun(JobBoard& board, const ActivityLog& activity, std::function<void(PrivateTempDir&)> remove_folder,
               DownloadRequest request, std::uint64_t serial, JobTicket::Observer on_change)
    : board_(board), activity_(activity), remove_folder_(std::move(remove_folder)), request_(std::move(request)),
      ticket_(request_.jobId, serial, std::move(on_change)) {}

JobDone JobRun::run(const JobFunction& job) {
    // Off the board before the page can hear the answer and ask again; those
    // who watch hear how it ended.
    std::optional<FailureReason> failed;
    // The destructor runs once the result or the exception is ready, but before the caller sees
    // either. It holds `failed` by reference, so it reads what the catch below stored.
    struct Over {
        JobRun& run;
        const std::optional<FailureReason>& failed;
        ~Over() {
            run.ticket_.finish(failed);
            run.leave();
            run.board_.tell_dropped_count();
        }
    } over{*this, failed};
    try {
        return run_steps(job);
    } catch (const JobFailure& failure) {
        failed = failure.reason();
        throw;
    }
}

JobDone JobRun::run_steps(const JobFunction& job) {
    try {
        // Settles the race with cancel() under the ticket's mutex: a cancel that came first makes
        // this throw, a later one finds the job downloading and stops it as a running job.
        ticket_.begin_download();
    } catch (const JobCancelled&) {
        // Dropped while it waited: its cancel has said so.
        throw JobFailure(FailureReason::cancelled, CANCELLED_DETAIL, "");
    }
    // Not before begin_download(): waiting() lists queued jobs, and this one has just stopped
    // being queued.
    board_.waiting_changed();
    board_.tell_dropped_count();
    activity_.log(job_short_name(request_.jobId) +
                  " | Downloading: " + cut_chars(request_.youtubeUrl, VIDEO_URL_CHARS_SHOWN));

    std::optional<PrivateTempDir> folder;
    try {
        folder.emplace();
    } catch (const std::system_error& e) {
        const JobFailure failure(FailureReason::internal, "Internal error: " + cut_chars(e.what(), shown_chars::DETAIL),
                                 "ERROR: " + cut_chars(e.what(), shown_chars::LINE_REASON));
        activity_.log(failure.line());
        throw failure;
    }

    std::optional<JobDone> done;
    std::optional<JobFailure> failure;
    try {
        done = job(request_, ticket_, folder->path());
    } catch (...) {
        // Held, not thrown on, so that the folder is removed on both paths and its [WARN] comes
        // ahead of the end line.
        failure = failure_of(std::current_exception());
    }
    remove_folder(*folder);
    if (failure) {
        if (!failure->line().empty()) activity_.log(failure->line());
        throw *failure;
    }
    activity_.log("Upload OK - Server processing job " + cut_chars(request_.jobId, JOB_ID_CHARS_SHOWN) + "...");
    return *done;
}

// Sorts the exception by rethrowing it. JobFailure is itself a std::exception, so its handler
// stands first, or its reason and texts would be replaced by an internal error.
JobFailure JobRun::failure_of(const std::exception_ptr& caught) const {
    try {
        std::rethrow_exception(caught);
    } catch (const JobFailure& failure) {
        return failure;
    } catch (const JobCancelled& stopped) {
        return {FailureReason::cancelled, CANCELLED_DETAIL, cancelled_line(request_.jobId, stopped.reason(), true)};
    } catch (const std::exception& e) {
        // A fault of the helper's: the page hears it, and the log shows it.
        return {FailureReason::internal, "Internal error: " + cut_chars(e.what(), shown_chars::DETAIL),
                "ERROR: Internal error - " + cut_chars(e.what(), shown_chars::LINE_REASON)};
    } catch (...) {
        return {FailureReason::internal, "Internal error", "ERROR: Internal error"};
    }
}

void JobRun::remove_folder(PrivateTempDir& folder) const {
    try {
        remove_folder_(folder);
    } catch (const std::exception& e) {
        // The job's outcome stands: the server may have the file already.
        activity_.log("[WARN] " + job_short_name(request_.jobId) +
                      " | Its temporary folder stays: " + cut_chars(e.what(), shown_chars::FOLDER_ERROR));
    }
}

std::optional<JobState> JobRun::cancel(CancelReason reason) {
    const auto found = ticket_.cancel(reason);
    // Only a queued job gets its line here; for a running one run_steps() writes it, once the job
    // function has stopped.
    if (found == JobState::queued) {
        leave();
        const std::string line = cancelled_line(request_.jobId, reason, false);
        if (reason == CancelReason::page_gone) {
            board_.tell_dropped(line);
        } else {
            activity_.log(line);
        }
    } else if (!found && reason == CancelReason::in_helper && ticket_.body_sent()) {
        activity_.log(job_short_name(request_.jobId) +
                      " | Cancel came too late: the file was sent, the server's answer stands");
    }
    return found;
}

void JobRun::leave() {
    // The exchange lets one caller through: a job dropped while it waited has left in cancel(),
    // and a later call finds nothing to do.
    if (on_board_.exchange(false)) board_.remove(*this);
}

}  // namespace kaldri

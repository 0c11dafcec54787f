// Any sequence of calls on a job's ticket, as its thread, the window and the
// page's leaving make them, against a model of what its header promises:
// once cancelled, every step throws and a second cancel does nothing; a
// cancel after the end, or the window's after the file was sent, comes too
// late; a cancel answers the state it found; the file counts as sent only
// when no cancel came first; the bytes done never pass a known total.
#include <cstdint>
#include <optional>
#include <string>

#include "job_ticket.h"

namespace {

using namespace kaldri;

struct Model {
    CancelReason cancelled = CancelReason::none;
    bool finished = false;
    bool sent = false;
};

// A step of the job's own: throws exactly when a cancel has come.
template <typename Step>
void step(const Model& model, Step&& run) {
    bool threw = false;
    try {
        run();
    } catch (const JobCancelled& stopped) {
        threw = true;
        if (stopped.reason() != model.cancelled) __builtin_trap();
    }
    if (threw != (model.cancelled != CancelReason::none)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JobTicket ticket("fuzzed");
    Model model;
    for (std::size_t at = 0; at + 2 < size; at += 3) {
        const std::uint8_t op = data[at] % 11;
        const std::uint64_t done = data[at + 1];
        const std::optional<std::uint64_t> total =
            data[at + 2] & 1 ? std::optional<std::uint64_t>(data[at + 2] >> 1) : std::nullopt;
        const char* tool = data[at + 2] & 2 ? "deno" : "yt-dlp";
        switch (op) {
            case 0: step(model, [&] { ticket.begin_download(); }); break;
            case 1: step(model, [&] { ticket.begin_upload(); }); break;
            case 2: step(model, [&] { ticket.begin_preparing(tool); }); break;
            case 3: ticket.report(done, total); break;
            case 4: ticket.report_preparing(tool, done, total); break;
            case 5: {
                const bool sent = ticket.mark_sent();
                if (sent != (model.cancelled == CancelReason::none)) __builtin_trap();
                if (sent) model.sent = true;
                break;
            }
            case 6:
                ticket.finish();
                model.finished = true;
                break;
            case 7:
            case 8: {
                const CancelReason reason = op == 7 ? CancelReason::in_helper : CancelReason::page_gone;
                const JobState before = ticket.progress().state;
                const bool too_late = model.finished || model.cancelled != CancelReason::none ||
                                      (model.sent && reason == CancelReason::in_helper);
                const auto found = ticket.cancel(reason);
                if (too_late != !found.has_value()) __builtin_trap();
                if (found && *found != before) __builtin_trap();
                if (found) model.cancelled = reason;
                break;
            }
            case 9: step(model, [&] { ticket.throw_if_cancelled(); }); break;
            default:
                if (ticket.cancel_reason() != model.cancelled || ticket.body_sent() != model.sent) __builtin_trap();
        }
        const JobProgress now = ticket.progress();
        if (now.total_bytes && now.done_bytes > *now.total_bytes) __builtin_trap();
        if (model.finished && now.state != JobState::finished && op == 6) __builtin_trap();
    }
    return 0;
}

/*
 * Keeps one fixed table with what the helper says and answers for each way a job can fail, and
 * hands out its rows. A reason's enum value is its row's index, so a lookup is a plain array
 * access with no search. That holds only while rows and enum agree in order, which a compile-time
 * check enforces: a misplaced row stops the build instead of giving users the wrong message. The
 * table is constant and lives as long as the program, so rows can be kept by reference and read
 * from several threads without a lock.
 */
#include "failure_reason.h"

#include <array>

namespace kaldri {
namespace {

using enum FailureReason;

// One row per reason, in the enum's order (checked below). Adding a reason
// is one row here and one line in docs/api.md's table.
constexpr std::array ROWS = {
    ReasonFacts{bot_check, "bot_check", 500,
                "YouTube asks to confirm that this is not a bot: try again later, or from another network.",
                "YouTube asks to confirm that this is not a bot: try again later, or from another network.", "later",
                true},
    ReasonFacts{sign_in_required, "sign_in_required", 500,
                "This video needs a YouTube account (age-restricted, members only or private), and the helper does "
                "not sign in.",
                "This video needs a YouTube account (age-restricted, members only or private); signing in is not "
                "supported.",
                "no", false},
    ReasonFacts{unavailable, "unavailable", 500,
                "This video cannot be watched from here now: removed, blocked in this country, or not live yet.",
                "This video cannot be watched from here now (removed, blocked in this country, or not live yet).",
                "only for a live event or premiere, once it has begun", false},
    ReasonFacts{rate_limited, "rate_limited", 500, "YouTube asks to slow down: try again in an hour or so.",
                "YouTube asks to slow down: try again in an hour or so.", "later", false},
    ReasonFacts{downloader_outdated, "downloader_outdated", 500,
                "YouTube changed, and yt-dlp cannot follow yet. The helper gets fixes by itself: try again in a few "
                "hours.",
                "YouTube changed and the helper's yt-dlp cannot follow yet; it gets fixes by itself: try again in a "
                "few hours.",
                "later", true},
    ReasonFacts{no_downloader, "no_downloader", 500,
                "The helper could not get yt-dlp yet: check the internet connection and try again.",
                "The helper is still getting its tools: check the internet connection and try again.",
                "yes, once online", false},
    ReasonFacts{not_a_video, "not_a_video", 500, "No video was found at the address the site sent.",
                "No video was found at this address: check the address.", "with another address", false},
    ReasonFacts{network, "network", 500, "The video's site could not be reached: check the internet connection.",
                "The video's site could not be reached: check the internet connection.", "yes", false},
    ReasonFacts{download_failed, "download_failed", 500, "The download failed; the activity log says how.",
                "The download failed.", "perhaps", false},
    ReasonFacts{no_audio, "no_audio", 500, "The video had no audio the helper could use.",
                "This video has no audio the helper can use.", "no", false},
    ReasonFacts{upload_failed, "upload_failed", 502, "The upload to the service failed: try again.",
                "The upload to the service failed: try again.", "yes", false},
    ReasonFacts{upload_rejected, "upload_rejected", 502, "The service refused the upload.",
                "The service refused the upload.", "depends on the service", false},
    // Refused as it arrives, so the window never hears of it.
    ReasonFacts{too_many_jobs, "too_many_jobs", 503, "",
                "The helper has too many jobs waiting: try again once some have finished.",
                "yes, once some have finished", false},
    // The user pressed Cancel: the window has nothing to explain.
    ReasonFacts{cancelled, "cancelled", 409, "", "The job was cancelled in the helper.", "if the user wants it", false},
    ReasonFacts{internal, "internal", 500, "Something went wrong in the helper; the activity log says what.",
                "Something went wrong in the helper: please report it.", "perhaps", false},
};

// The array takes its length from the rows written, so a forgotten row would not be an error by
// itself; this check is what notices.
constexpr bool rows_in_enum_order() {
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        // If the rows for network (7) and download_failed (8) were swapped, index 7 would hold
        // value 8 and the build would stop.
        if (static_cast<std::size_t>(ROWS[i].reason) != i) return false;
    }
    // The loop sees only rows that exist, so it would accept a table cut short at the end; asking
    // for `internal` in the last row rules that out. For this, `internal` has to stay the enum's
    // last value: new reasons go before it.
    return ROWS.back().reason == internal;
}
static_assert(rows_in_enum_order(), "one row per reason, in the enum's order");

}  // namespace

// A view of the table itself, in enum order, with nothing copied.
std::span<const ReasonFacts> all_reasons() noexcept { return ROWS; }

// Does no range check, so `reason` must be one of the enum's named values, not a number cast to
// it. For example, network has the value 7 and gives the row with "network" and 500.
const ReasonFacts& facts_of(FailureReason reason) noexcept { return ROWS[static_cast<std::size_t>(reason)]; }

}  // namespace kaldri

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_places.h"
#include "version_probe.h"
#include "ytdlp_choice.h"

namespace kaldri {

// A yt-dlp that may be run, and where it comes from.
struct ToolCandidate {
    std::filesystem::path program;
    std::string origin;
    // One of yt-dlp's own builds, which bundle the challenge scripts.
    bool official = false;
};

// The yt-dlps and Denos of this computer: beside the helper, on PATH, in
// Homebrew's folders, and those the caller adds (the helper's kept copies).
class LocalTools {
public:
    LocalTools(ProgramPlaces places, VersionProbe& probe) : places_(std::move(places)), probe_(probe) {}

    // The newest yt-dlp by its date version among those that answer
    // `--version`: every one found in the places, then `kept`; a tie goes to
    // the first. One that says it lacks YouTube's challenge scripts comes
    // after every one that does not; chosen all the same, it is marked so.
    // Its Deno is left to `with_deno`.
    // A job's `stopper` ends the asking with the job.
    std::optional<YtDlpChoice> newest_ytdlp(const std::vector<ToolCandidate>& kept = {},
                                            ChildStopper* stopper = nullptr) const;

    // The first deno on `choice`'s PATH, when it is recent enough for
    // yt-dlp; none otherwise.
    std::optional<std::filesystem::path> deno_on_path(const YtDlpChoice& choice,
                                                      ChildStopper* stopper = nullptr) const {
        return deno_on(choice.child_path, stopper);
    }
    // The same for a yt-dlp that would run with `child_path` as its PATH.
    std::optional<std::filesystem::path> deno_on(const std::vector<std::filesystem::path>& child_path,
                                                 ChildStopper* stopper = nullptr) const;

    // Whether the yt-dlp at `program` (of `version`) says it carries the
    // challenge scripts; none when it cannot say: older than the scripts,
    // or silent.
    std::optional<bool> challenge_scripts(const std::filesystem::path& program, const YtDlpVersion& version,
                                          const std::vector<std::filesystem::path>& child_path,
                                          ChildStopper* stopper = nullptr) const;

    // `choice` with `deno` set when that yt-dlp takes --js-runtimes.
    static YtDlpChoice with_deno(YtDlpChoice choice, const std::optional<std::filesystem::path>& deno);

    // The version of the deno at `program`, when it answers.
    std::optional<DenoVersion> deno_version(const std::filesystem::path& program,
                                            ChildStopper* stopper = nullptr) const;

    const ProgramPlaces& places() const { return places_; }

    // "no working yt-dlp found (looked in <the folders>)": why a job has none.
    std::string none_found() const;

private:
    ProgramPlaces places_;
    VersionProbe& probe_;
};

}  // namespace kaldri

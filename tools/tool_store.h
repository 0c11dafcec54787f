#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "private_temp_dir.h"

namespace kaldri {

// A version of a tool that the helper keeps.
struct KeptVersion {
    std::string version;  // the folder's name
    std::filesystem::path folder;
    std::string sha256;  // of the archive it came from
};

// The helper's own copies of the tools it fetches, one folder per version
// under root/<tool>/. A new version is unpacked into a folder of its own
// beside them and moved into place with one rename, so a half-written
// version never shows. Only this user may enter root (mode 0700). Any thread.
class ToolStore {
public:
    explicit ToolStore(std::filesystem::path root) : root_(std::move(root)) {}

    // Makes root, private to the user, and removes what an interrupted fetch
    // left. Throws std::system_error when root cannot be made, or is not a
    // folder of this user's own.
    void open() const;

    const std::filesystem::path& root() const { return root_; }
    // The one folder yt-dlp may keep what it fetches for itself in (the
    // challenge scripts of a copy that lacks them); beside the tools, never
    // one of their versions.
    std::filesystem::path scripts_cache() const { return root_ / "yt-dlp-cache"; }

    // The versions kept of `tool`, in no particular order.
    std::vector<KeptVersion> kept(const std::string& tool) const;

    // A new folder to unpack into; removed with whatever is in it unless it
    // is moved into place first.
    class Incoming {
    public:
        explicit Incoming(const std::filesystem::path& root);
        ~Incoming();
        Incoming(const Incoming&) = delete;
        Incoming& operator=(const Incoming&) = delete;
        const std::filesystem::path& path() const { return path_; }

    private:
        std::filesystem::path path_;
        // Quit mid-fetch removes it too, not the next start's check.
        std::optional<RemovedAtTheEnd> marked_;
    };

    // Moves `unpacked` into place as `version` of `tool`, with `sha256`
    // recorded beside it. Returns the kept folder; none when that version is
    // kept already.
    std::optional<std::filesystem::path> keep(const std::filesystem::path& unpacked, const std::string& tool,
                                              const std::string& version, const std::string& sha256) const;

    // Removes the versions of `tool` that are not in `wanted`. Throws
    // std::filesystem::filesystem_error when one stays.
    void remove_all_but(const std::string& tool, const std::vector<std::string>& wanted) const;

private:
    std::filesystem::path root_;
};

}  // namespace kaldri

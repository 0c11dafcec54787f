// Any bytes as a fetched release's files: its sums list and its zip. The
// lists give a well-formed sum or none; the zip unpacks or is refused, and
// either way nothing lands outside its folder and no link inside points out.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "safe_unzip.h"
#include "sums_list.h"
#include "tool_errors.h"
#include "tool_versions.h"

namespace fs = std::filesystem;

namespace {

bool is_lower_sha256(const std::optional<std::string>& sum) {
    if (!sum) return true;
    if (sum->size() != 64) return false;
    for (const char c : *sum) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void check_lists(std::string_view text) {
    if (!is_lower_sha256(kaldri::sum_for(text, "yt-dlp_linux.zip"))) __builtin_trap();
    if (!is_lower_sha256(kaldri::lone_sum(text))) __builtin_trap();
    kaldri::parse_ytdlp_version(text);
    kaldri::parse_deno_version(text);
}

// Every link in `folder` leads somewhere inside `root`, read as the link says.
void check_inside(const fs::path& root, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_symlink()) {
            const fs::path target = fs::read_symlink(entry.path());
            const fs::path leads_to = (entry.path().parent_path() / target).lexically_normal();
            const auto relative = leads_to.lexically_relative(root);
            if (target.is_absolute() || relative.empty() || *relative.begin() == "..") __builtin_trap();
        } else if (entry.is_directory()) {
            check_inside(root, entry.path());
        }
    }
}

void check_zip(std::string_view bytes) {
    static const fs::path work = [] {
        std::string pattern = (fs::temp_directory_path() / "kaldri-release-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        return fs::path(pattern);
    }();
    const fs::path archive = work / "release.zip";
    const fs::path target = work / "unpacked";
    fs::remove_all(target);
    fs::create_directory(target);
    std::ofstream(archive, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    try {
        kaldri::unpack_zip(archive, target, {.max_bytes = 1024 * 1024, .max_entries = 200});
    } catch (const kaldri::ReleaseRefused&) {
    }
    // Nothing beside the two it was given.
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path() != archive && entry.path() != target) __builtin_trap();
    }
    check_inside(target, target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        check_zip(rest);
    } else {
        check_lists(rest);
    }
    return 0;
}

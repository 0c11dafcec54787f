// Any bytes as a fetched release's files: its sums list and its zip. The
// lists give a well-formed sum or none; the zip unpacks or is refused, and
// either way nothing lands outside its folder and no link inside leads out,
// followed on disk through any others.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Where the absolute `path` leads, followed part by part on disk as the
// system follows it, links through links included; what does not exist is
// taken as written. None for a way that cannot be followed (a loop).
std::optional<fs::path> follow(const fs::path& path) {
    std::deque<fs::path> parts(path.begin(), path.end());
    fs::path reached = "/";
    int links = 0;
    while (!parts.empty()) {
        const fs::path part = parts.front();
        parts.pop_front();
        if (part.empty() || part == "/" || part == ".") continue;
        if (part == "..") {
            reached = reached.parent_path();
            continue;
        }
        const fs::path next = reached / part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            fs::path rest = next;
            for (const auto& left : parts) rest /= left;
            return rest.lexically_normal();
        }
        if (!S_ISLNK(info.st_mode)) {
            reached = next;
            continue;
        }
        if (++links > 40) return std::nullopt;
        const fs::path target = fs::read_symlink(next);
        if (target.is_absolute()) reached = "/";
        parts.insert(parts.begin(), target.begin(), target.end());
    }
    return reached;
}

// Every link under `root` leads inside it, followed on disk.
void check_inside(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink()) continue;
        const auto leads_to = follow(entry.path());
        if (!leads_to) __builtin_trap();
        const auto relative = leads_to->lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..") __builtin_trap();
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
    check_inside(fs::canonical(target));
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

// Any bytes as a fetched release's files: its sums list and its zip. The
// lists give a well-formed sum or none, and a sum only from its name's line;
// a Deno version reads back as its text says it; the zip unpacks exactly as
// it lists or is refused, and
// either way nothing lands outside its folder and no link inside leads out,
// followed on disk through any others.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The first three dot-separated numbers of `text`, read digit by digit.
std::optional<std::array<long long, 3>> leading_numbers(std::string_view text) {
    std::array<long long, 3> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            if (numbers[i] > 1'000'000'000) return std::nullopt;
            numbers[i] = numbers[i] * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        text.remove_prefix(digits);
    }
    return numbers;
}

// A version read is the date its numbers say, never another one.
void check_version(std::string_view text) {
    const auto version = kaldri::parse_ytdlp_version(text);
    if (!version) return;
    const std::chrono::year_month_day date{version->date};
    const auto numbers = leading_numbers(text);
    if (!numbers || (*numbers)[0] != static_cast<int>(date.year()) ||
        (*numbers)[1] != static_cast<unsigned>(date.month()) || (*numbers)[2] != static_cast<unsigned>(date.day())) {
        __builtin_trap();
    }
}

// Versions compare as a strict weak order, whatever the texts.
void check_order(std::string_view text) {
    std::vector<kaldri::YtDlpVersion> versions;
    for (std::size_t start = 0; start <= text.size() && versions.size() < 3;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (const auto version = kaldri::parse_ytdlp_version(text.substr(start, end - start)))
            versions.push_back(*version);
        start = end + 1;
    }
    for (const auto& a : versions) {
        if (a < a) __builtin_trap();
        for (const auto& b : versions) {
            if (a < b && b < a) __builtin_trap();
            for (const auto& c : versions) {
                if (a < b && b < c && !(a < c)) __builtin_trap();
            }
        }
    }
}

// A sum given for `name` is the first word of a line whose rest, after the
// blanks and sha256sum's '*' for binary files, is the name: never a sum
// from another line.
void check_sum_is_the_names(std::string_view text, std::string_view name) {
    const auto sum = kaldri::sum_for(text, name);
    if (!sum) return;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        std::size_t word_end = 0;
        while (word_end < line.size() && !blank(line[word_end])) ++word_end;
        std::string word(line.substr(0, word_end));
        for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        line.remove_prefix(word_end);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.starts_with('*')) line.remove_prefix(1);
        if (word == *sum && line == name) return;
    }
    __builtin_trap();  // a sum from no line of that name
}

// A Deno version read is the numbers its text says.
void check_deno_version(std::string_view text) {
    const auto version = kaldri::parse_deno_version(text);
    if (!version) return;
    const auto numbers = leading_numbers(text.substr(std::string_view("deno ").size()));
    if (!numbers || (*numbers)[0] != (*version)[0] || (*numbers)[1] != (*version)[1] ||
        (*numbers)[2] != (*version)[2]) {
        __builtin_trap();
    }
}

void check_lists(std::string_view text) {
    if (!is_lower_sha256(kaldri::sum_for(text, "yt-dlp_linux.zip"))) __builtin_trap();
    if (!is_lower_sha256(kaldri::lone_sum(text))) __builtin_trap();
    check_sum_is_the_names(text, "yt-dlp_linux.zip");
    check_version(text);
    check_order(text);
    check_deno_version(text);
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

// What the archive lists: each entry's path (without a folder's closing
// slash) and its type.
std::map<fs::path, fs::file_type> listed(const fs::path& archive_path) {
    std::map<fs::path, fs::file_type> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_filename(reader, archive_path.c_str(), 64 * 1024) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
            if (name.ends_with('/')) name.pop_back();
            const auto type = archive_entry_filetype(entry);
            entries[name] = type == AE_IFDIR   ? fs::file_type::directory
                            : type == AE_IFLNK ? fs::file_type::symlink
                                               : fs::file_type::regular;
        }
    }
    archive_read_free(reader);
    return entries;
}

// An accepted archive made exactly what it lists: each entry, of its type,
// and nothing else but the folders on their way.
void check_made_as_listed(const fs::path& archive_path, const fs::path& root) {
    const auto entries = listed(archive_path);
    for (const auto& [name, type] : entries) {
        if (fs::symlink_status(root / name).type() != type) __builtin_trap();
    }
    for (const auto& made : fs::recursive_directory_iterator(root)) {
        const fs::path name = made.path().lexically_relative(root);
        if (entries.contains(name)) continue;
        const bool on_the_way = made.is_directory() && !made.is_symlink() &&
                                std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                                    const auto inside = entry.first.lexically_relative(name);
                                    return !inside.empty() && *inside.begin() != "..";
                                });
        if (!on_the_way) __builtin_trap();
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
    bool accepted = true;
    try {
        kaldri::unpack_zip(archive, target, {.max_bytes = 1024 * 1024, .max_entries = 200});
    } catch (const kaldri::ReleaseRefused&) {
        accepted = false;
    }
    if (accepted) check_made_as_listed(archive, target);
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

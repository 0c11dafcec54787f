#include "safe_unzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ascii_case.h"
#include "tool_errors.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

// archive_free() serves both the reader and the disk writer, so one deleter does for the two.
struct ArchiveDeleter {
    void operator()(archive* handle) const { archive_free(handle); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

[[noreturn]] void refuse(const std::string& why) { throw ReleaseRefused("the archive " + why); }

std::string error_of(archive* handle) {
    const char* text = archive_error_string(handle);
    // libarchive gives null when it has recorded no error, and a std::string must not be built
    // from null.
    return text ? text : "unknown error";
}

// `name` relative, and made where it says: no "..", and no "." or empty part
// but a folder's closing slash (the writer drops them, so "l/." would be
// made at "l" and judged as if inside it).
bool is_plain_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.back() == '/') name.remove_suffix(1);
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == name.size()) return true;
        start = end + 1;
    }
}

// `path` is `root` or below it; both absolute and normal.
bool is_within(const fs::path& root, const fs::path& path) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// A link at `entry` pointing to `link`, read as written: where it leads,
// from the target. Links through other links are judged on disk, once all
// are made.
bool link_stays_inside(const fs::path& entry, const fs::path& link) {
    if (link.empty() || link.is_absolute()) return false;
    const fs::path leads_to = (entry.parent_path() / link).lexically_normal();
    return leads_to.empty() || leads_to == "." || (*leads_to.begin() != ".." && !leads_to.has_root_directory());
}

// Where `link` (a link under `root`) leads: followed part by part as the
// system follows it, through every link on its way, and what does not exist
// (yet) taken as written, so that a way that would leave once a name came
// to exist counts as leaving. None for a way that cannot be followed (a
// loop, too many links).
std::optional<fs::path> where_link_leads(const fs::path& link, int max_links) {
    std::error_code error;
    std::deque<fs::path> parts;
    fs::path reached = link.parent_path();
    const fs::path first = fs::read_symlink(link, error);
    if (error) return std::nullopt;
    parts.assign(first.begin(), first.end());
    for (int links = 1; !parts.empty();) {
        const fs::path part = parts.front();
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            reached = reached.parent_path();
            continue;
        }
        if (part == "/") return std::nullopt;  // absolute: refused before, never followed
        const fs::path next = reached / part;
        const auto status = fs::symlink_status(next, error);
        if (error || status.type() == fs::file_type::not_found) {
            fs::path rest = next;
            for (const auto& left : parts) rest /= left;
            return rest.lexically_normal();
        }
        if (status.type() != fs::file_type::symlink) {
            reached = next;
            continue;
        }
        if (++links > max_links) return std::nullopt;
        const fs::path target = fs::read_symlink(next, error);
        if (error || target.is_absolute()) return std::nullopt;
        parts.insert(parts.begin(), target.begin(), target.end());
    }
    return reached;
}

// Every link under `root` leads inside `root`, followed on disk through
// whatever links its way passes: links that are harmless one by one may
// leave together (x -> ., y -> x/..).
void check_links_on_disk(const fs::path& root, int max_links) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink(error) || error) continue;
        const fs::path name = it->path().lexically_relative(root);
        const auto leads_to = where_link_leads(it->path(), max_links);
        if (!leads_to) refuse("holds a link that cannot be followed: " + name.string());
        if (!is_within(root, *leads_to)) refuse("holds a link out of its folder: " + name.string());
    }
    if (error) refuse("cannot be checked once unpacked: " + error.message());
}

// Empties `folder`, links removed as links.
void clear(const fs::path& folder) noexcept {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// The path an entry's name makes, as the file system tells paths apart: a
// folder's closing slash dropped, and on a Mac, whose file system ignores
// case by default, ASCII letters in one case.
std::string path_key(std::string_view name) {
    if (name.ends_with('/')) name.remove_suffix(1);
#ifdef __APPLE__
    return ascii_lower(name);
#else
    return std::string(name);
#endif
}

// The paths the entries make, folders on their way included. A path named
// twice (a file, then a folder of that name), or a path inside something
// that is no folder, would be made once, and the other entry dropped:
// whichever a plain unpacker kept, it would not be what was listed.
class MadePaths {
public:
    void add(std::string_view name, bool is_folder) {
        const std::string key = path_key(name);
        for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            const auto [at, added] = made_.try_emplace(key.substr(0, slash), Made::folder_on_the_way);
            if (!added && at->second == Made::other) refuse("names a path inside a file or link: " + std::string(name));
        }
        const auto [at, added] = made_.try_emplace(key, is_folder ? Made::folder : Made::other);
        if (added) return;
        if (at->second == Made::folder_on_the_way && is_folder) {
            at->second = Made::folder;  // a folder listed after what is inside it
            return;
        }
        refuse("names one path twice: " + std::string(name));
    }

private:
    enum class Made { folder_on_the_way, folder, other };
    std::map<std::string, Made> made_;
};

void check_entry(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (!raw) refuse("holds an entry without a name");
    const fs::path name(raw);
    if (!is_plain_relative(raw)) refuse("holds a path out of its folder: " + std::string(raw));
    if (archive_entry_hardlink(entry)) refuse("holds a hard link: " + std::string(raw));
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
        case AE_IFREG: return;
        case AE_IFLNK: {
            const char* link = archive_entry_symlink(entry);
            if (!link || !link_stays_inside(name, link)) {
                refuse("holds a link out of its folder: " + std::string(raw));
            }
            return;
        }
        default: refuse("holds something that is neither a file, a folder nor a link: " + std::string(raw));
    }
}

void unpack(const fs::path& archive_path, const fs::path& root, const UnzipLimits& limits) {
    ArchivePtr reader(archive_read_new());
    ArchivePtr writer(archive_write_disk_new());
    if (!reader || !writer) throw std::bad_alloc();
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), std::size_t{64} * 1024) != ARCHIVE_OK) {
        refuse("cannot be opened: " + error_of(reader.get()));
    }

    std::uint64_t written = 0;
    std::uint64_t entries = 0;
    MadePaths made;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) refuse("is damaged: " + error_of(reader.get()));
        if (++entries > limits.max_entries) refuse("holds too many entries");
        check_entry(entry);
        made.add(archive_entry_pathname(entry), archive_entry_filetype(entry) == AE_IFDIR);

        const fs::path name(archive_entry_pathname(entry));
        archive_entry_set_pathname(entry, (root / name).c_str());
        const bool is_file = archive_entry_filetype(entry) == AE_IFREG;
        archive_entry_set_perm(entry, is_file ? (archive_entry_perm(entry) & 0100 ? 0755 : 0644) : 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            refuse("cannot be unpacked at " + name.string() + ": " + error_of(writer.get()));
        }
        if (is_file) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) refuse("is damaged: " + error_of(reader.get()));
                written += size;
                if (written > limits.max_bytes) refuse("unpacks to more than its limit");
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    refuse("cannot be unpacked at " + name.string() + ": " + error_of(writer.get()));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            refuse("cannot be unpacked at " + name.string() + ": " + error_of(writer.get()));
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) refuse("cannot be unpacked: " + error_of(writer.get()));
}

// libarchive converts each name between the archive's character set and the
// locale's, and under the C locale (a helper started by a service manager,
// say) a name past ASCII has none. Names here are UTF-8 whatever the locale:
// this thread takes a UTF-8 character type for as long as this lives.
class Utf8Names {
public:
    Utf8Names() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
            utf8_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (utf8_) break;
        }
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    ~Utf8Names() {
        if (!utf8_) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};

}  // namespace

void unpack_zip(const fs::path& archive_path, const fs::path& target, const UnzipLimits& limits) {
    // A target without links on its way: the writer refuses to go through any.
    const fs::path root = fs::canonical(target);
    const Utf8Names utf8;
    try {
        unpack(archive_path, root, limits);
        check_links_on_disk(root, limits.max_links);
    } catch (...) {
        clear(root);
        throw;
    }
}

}  // namespace kaldri

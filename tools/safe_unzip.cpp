/*
 * Unpacks a zip with libarchive, copying entry by entry from a reader to a disk writer.
 * check_entry() judges the name and type of an entry before its path is moved under the target and
 * handed to the writer, whose own flags also refuse "..", links on the way and files that already
 * exist. Refusals go through refuse(), which throws at once and leaves in place what was written
 * before.
 */
#include "safe_unzip.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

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

// `name` relative, and inside its folder however it is spelled.
bool stays_inside(const fs::path& name) {
    // An empty name would stand for the target folder itself.
    if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory()) return false;
    for (const auto& part : name) {
        // Any ".." refuses, even one that would lead back inside, such as "a/../b".
        if (part == "..") return false;
    }
    return true;
}

// A link at `entry` pointing to `link`: where it leads, from the target.
bool link_stays_inside(const fs::path& entry, const fs::path& link) {
    if (link.empty() || link.is_absolute()) return false;
    // Worked out on the text alone, without looking at the disk. For the entry "a/b/link", "../c"
    // leads to "a/c" and passes; for "a/link", "../../x" leads to "../x" and is refused.
    const fs::path leads_to = (entry.parent_path() / link).lexically_normal();
    // "." is the top folder itself, as with "a/link" pointing to "..".
    return leads_to.empty() || leads_to == "." || stays_inside(leads_to);
}

void check_entry(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (!raw) refuse("holds an entry without a name");
    const fs::path name(raw);
    if (!stays_inside(name)) refuse("holds a path out of its folder: " + std::string(raw));
    // libarchive holds a hard link's target apart from the file type, so the switch below would
    // not notice it.
    if (archive_entry_hardlink(entry)) refuse("holds a hard link: " + std::string(raw));
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
        case AE_IFREG:
            return;
        case AE_IFLNK: {
            const char* link = archive_entry_symlink(entry);
            if (!link || !link_stays_inside(name, link)) {
                refuse("holds a link out of its folder: " + std::string(raw));
            }
            return;
        }
        default:
            refuse("holds something that is neither a file, a folder nor a link: " + std::string(raw));
    }
}

}  // namespace

void unpack_zip(const fs::path& archive_path, const fs::path& target, const UnzipLimits& limits) {
    // A target without links on its way: the writer refuses to go through any.
    const fs::path root = fs::canonical(target);

    ArchivePtr reader(archive_read_new());
    ArchivePtr writer(archive_write_disk_new());
    if (!reader || !writer) throw std::bad_alloc();
    // No other format is enabled, so a file that is not a zip is refused.
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        refuse("cannot be opened: " + error_of(reader.get()));
    }

    std::uint64_t written = 0;
    std::uint64_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings from libarchive refuse the archive as well, not just its errors.
        if (status != ARCHIVE_OK) refuse("is damaged: " + error_of(reader.get()));
        // An archive of exactly max_entries passes; the next entry refuses it. Folders and links
        // count too.
        if (++entries > limits.max_entries) refuse("holds too many entries");
        check_entry(entry);

        // Taken before the entry's path is overwritten, so that messages give the name as the
        // archive has it.
        const fs::path name(archive_entry_pathname(entry));
        archive_entry_set_pathname(entry, (root / name).c_str());
        const bool is_file = archive_entry_filetype(entry) == AE_IFREG;
        // Of the archive's mode only the owner's execute bit counts: 0700 and 04755 become 0755,
        // 0600 becomes 0644. Folders and links get 0755.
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
                // Added up before the block is written, so the block that passes the limit never
                // reaches the disk. The total runs across all files of the archive.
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
    // Closing applies folder attributes that libarchive puts off until the end, so it can fail by
    // itself. The deleter would drop that result.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) refuse("cannot be unpacked: " + error_of(writer.get()));
}

}  // namespace kaldri

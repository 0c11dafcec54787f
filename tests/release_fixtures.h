#pragma once

// What the tests of fetched tools build their releases from: an OpenPGP key
// of their own that signs, and zip archives of any shape, hostile ones
// included.
#include <archive.h>
#include <archive_entry.h>
#include <rnp/rnp.h>
#include <rnp/rnp_err.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sha256.h"

namespace kaldri {

// A signing key made for the test run.
class TestSigningKey {
public:
    // An Ed25519 key, quick to make; with `rsa_bits`, an RSA key of that
    // size, as yt-dlp's own is (4096).
    explicit TestSigningKey(const std::string& user_id = "release test <release@test.example>",
                            std::uint32_t rsa_bits = 0) {
        check(rnp_ffi_create(&ffi_, "GPG", "GPG"), "ffi");
        // Zero bits selects the 25519 key; otherwise the main key and its subkey both get
        // `rsa_bits`. The null password leaves the key unprotected, so signing asks for none.
        check(rsa_bits ? rnp_generate_key_rsa(ffi_, rsa_bits, rsa_bits, user_id.c_str(), nullptr, &key_)
                       : rnp_generate_key_25519(ffi_, user_id.c_str(), nullptr, &key_),
              "generate");
    }
    // The key handle belongs to the ffi object, so it goes first.
    ~TestSigningKey() {
        rnp_key_handle_destroy(key_);
        rnp_ffi_destroy(ffi_);
    }
    // A copy would destroy the same handles a second time.
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // ASCII-armored, with the subkeys included and no secret part.
    std::string public_key() const {
        rnp_output_t output = nullptr;
        check(rnp_output_to_memory(&output, 0), "output");
        check(rnp_key_export(key_, output, RNP_KEY_EXPORT_PUBLIC | RNP_KEY_EXPORT_ARMORED | RNP_KEY_EXPORT_SUBKEYS),
              "export");
        return take(output);
    }

    // A detached binary signature of `data`.
    std::string sign(const std::string& data) const {
        rnp_input_t input = nullptr;
        rnp_output_t output = nullptr;
        // The last argument makes rnp keep its own copy of the data.
        check(rnp_input_from_memory(&input, reinterpret_cast<const uint8_t*>(data.data()), data.size(), true), "input");
        check(rnp_output_to_memory(&output, 0), "output");
        rnp_op_sign_t op = nullptr;
        check(rnp_op_sign_detached_create(&op, ffi_, input, output), "sign");
        check(rnp_op_sign_add_signature(op, key_, nullptr), "add signature");
        // The signature reaches `output` only here; the calls before it just set the operation up.
        check(rnp_op_sign_execute(op), "execute");
        // The operation refers to the input and the output, so it is destroyed before either.
        rnp_op_sign_destroy(op);
        rnp_input_destroy(input);
        return take(output);
    }

private:
    static void check(rnp_result_t result, const char* what) {
        if (result != RNP_SUCCESS) throw std::runtime_error(std::string("test key: ") + what);
    }
    // Takes over `output` and destroys it, so a caller must not use it afterwards.
    static std::string take(rnp_output_t output) {
        uint8_t* buffer = nullptr;
        size_t size = 0;
        // With false, the buffer stays the output's own memory; it has to be copied before the
        // output is destroyed.
        check(rnp_output_memory_get_buf(output, &buffer, &size, false), "buffer");
        std::string bytes(reinterpret_cast<const char*>(buffer), size);
        rnp_output_destroy(output);
        return bytes;
    }

    rnp_ffi_t ffi_ = nullptr;
    rnp_key_handle_t key_ = nullptr;
};

// One entry of a test zip: a file, a folder or a link.
struct ZipEntry {
    // The kind decides which other fields count: a folder ignores `content` and `zeros`, and a
    // link ignores `zeros`.
    enum Kind { file, folder, link } kind = file;
    std::string name;
    std::string content;  // a file's bytes; a link's target
    int mode = 0644;
    std::uint64_t zeros = 0;  // a file of this many zero bytes instead (a bomb compresses them well)
};

// A file's SHA-256 as a release's sum list writes it.
inline std::string sha256_of(const std::string& bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hex();
}

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("kaldri-zip-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&entries)));
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_options(writer, "zip:compression=deflate");
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("test zip");
    for (const auto& entry : entries) {
        archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.name.c_str());
        archive_entry_set_perm(header, entry.mode);
        switch (entry.kind) {
            case ZipEntry::file:
                archive_entry_set_filetype(header, AE_IFREG);
                archive_entry_set_size(header,
                                       static_cast<la_int64_t>(entry.zeros ? entry.zeros : entry.content.size()));
                break;
            case ZipEntry::folder: archive_entry_set_filetype(header, AE_IFDIR); break;
            case ZipEntry::link:
                archive_entry_set_filetype(header, AE_IFLNK);
                archive_entry_set_symlink(header, entry.content.c_str());
                break;
        }
        archive_write_header(writer, header);
        if (entry.kind == ZipEntry::file) {
            if (entry.zeros) {
                const std::string block(1 << 20, '\0');
                for (std::uint64_t left = entry.zeros; left > 0;) {
                    const auto size = std::min<std::uint64_t>(left, block.size());
                    archive_write_data(writer, block.data(), size);
                    left -= size;
                }
            } else {
                archive_write_data(writer, entry.content.data(), entry.content.size());
            }
        }
        archive_entry_free(header);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(path);
    return bytes.str();
}

}  // namespace kaldri

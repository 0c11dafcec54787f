/*
 * Checks detached OpenPGP signatures against one public key, using the RNP library. The
 * constructor imports the key once, which rejects an unusable one early and yields the primary
 * fingerprint. Each check then builds a new keyring from the stored key bytes, so no RNP handle
 * outlives a call. Both go through quietly(), which gathers the lines the library prints, passes
 * them to the diagnostics callback and only then lets a failure out.
 */
#include "release_signature.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "file_closer.h"
#include "stderr_capture.h"
#include "tool_errors.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

// The console shows this much of each line the OpenPGP library printed.
constexpr std::size_t PRINTED_LINE_CHARS_SHOWN = 300;

// How the library starts each line it prints: "[function() file:line] ".
bool is_library_line(std::string_view line) {
    // The first "() " must come before the first "] ", with a colon somewhere between them. "[f()
    // a.cpp:12] bad" passes: the call is at 2, the end at 13, and the colon lies between. "[WARN]
    // bad" has no "() ", so it counts as someone else's line.
    if (!line.starts_with('[')) return false;
    const auto call = line.find("() ");
    const auto end = line.find("] ");
    return call != std::string_view::npos && end != std::string_view::npos && call < end &&
           line.substr(call, end - call).find(':') != std::string_view::npos;
}

struct RnpDeleter {
    void operator()(rnp_ffi_st* ffi) const { rnp_ffi_destroy(ffi); }
    void operator()(rnp_input_st* input) const { rnp_input_destroy(input); }
    void operator()(rnp_op_verify_st* op) const { rnp_op_verify_destroy(op); }
    void operator()(rnp_key_handle_st* key) const { rnp_key_handle_destroy(key); }
    void operator()(rnp_identifier_iterator_st* it) const { rnp_identifier_iterator_destroy(it); }
    void operator()(char* buffer) const { rnp_buffer_destroy(buffer); }
};
template <class T>
using RnpPtr = std::unique_ptr<T, RnpDeleter>;

RnpPtr<rnp_input_st> input_of(std::string_view bytes) {
    rnp_input_t input = nullptr;
    // The last argument, false, tells RNP not to copy: the input only borrows `bytes`, which must
    // stay alive and unchanged until the input is destroyed.
    if (rnp_input_from_memory(&input, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false) !=
        RNP_SUCCESS) {
        throw std::runtime_error("OpenPGP: cannot read from memory");
    }
    return RnpPtr<rnp_input_st>(input);
}

// A keyring in memory that holds `key` alone, logging to `ffi_log`.
RnpPtr<rnp_ffi_st> keyring_of(std::string_view key, int ffi_log) {
    rnp_ffi_t ffi = nullptr;
    if (rnp_ffi_create(&ffi, "GPG", "GPG") != RNP_SUCCESS) throw std::runtime_error("OpenPGP: cannot start");
    // Owned from here on, so the throws below still destroy it.
    RnpPtr<rnp_ffi_st> keyring(ffi);
    if (ffi_log >= 0) rnp_ffi_set_log_fd(ffi, ffi_log);
    const auto input = input_of(key);
    if (rnp_import_keys(ffi, input.get(), RNP_LOAD_SAVE_PUBLIC_KEYS, nullptr) != RNP_SUCCESS) {
        throw std::invalid_argument("not an OpenPGP public key");
    }
    return keyring;
}

// Walks the fingerprints in the keyring, which may include subkeys, and returns the first that
// belongs to a primary key. The text belongs to the iterator; returning it copies it into a
// std::string before the iterator is destroyed.
std::string primary_fingerprint(rnp_ffi_t ffi) {
    rnp_identifier_iterator_t it = nullptr;
    if (rnp_identifier_iterator_create(ffi, &it, "fingerprint") != RNP_SUCCESS) {
        throw std::invalid_argument("not an OpenPGP public key");
    }
    const RnpPtr<rnp_identifier_iterator_st> iterator(it);
    const char* fingerprint = nullptr;
    while (rnp_identifier_iterator_next(it, &fingerprint) == RNP_SUCCESS && fingerprint) {
        rnp_key_handle_t handle = nullptr;
        if (rnp_locate_key(ffi, "fingerprint", fingerprint, &handle) != RNP_SUCCESS || !handle) continue;
        const RnpPtr<rnp_key_handle_st> key(handle);
        bool primary = false;
        if (rnp_key_is_primary(handle, &primary) == RNP_SUCCESS && primary) return fingerprint;
    }
    throw std::invalid_argument("no primary OpenPGP public key");
}

}  // namespace

ReleaseSigningKey::ReleaseSigningKey(std::string key, Diagnostics diagnostics)
    : diagnostics_(std::move(diagnostics)), key_(std::move(key)) {
    // Runs after diagnostics_ and key_ are set, as the work needs both. An exception from it
    // leaves the constructor, so no object exists without a fingerprint.
    quietly([this](int ffi_log) {
        const auto keyring = keyring_of(key_, ffi_log);
        fingerprint_ = primary_fingerprint(keyring.get());
    });
}

void ReleaseSigningKey::quietly(const std::function<void(int ffi_log)>& work) const {
    // RNP prints what it finds wrong: its keyrings to the descriptor they are
    // given, a file of ours here, and its inner parts straight to standard
    // error, whatever a build's settings, where its lines are caught. Here
    // they are the helper's to say.
    const std::unique_ptr<std::FILE, FileCloser> ffi_log(std::tmpfile());
    std::exception_ptr failure;
    CaughtLines said = with_stderr_caught(
        [&] {
            // The exception is held here rather than passed through the capture, which would
            // otherwise not return the lines it caught, often the only details of the failure.
            try {
                work(ffi_log ? ::fileno(ffi_log.get()) : STDERR_FILENO);
            } catch (...) {
                failure = std::current_exception();
            }
        },
        is_library_line);
    if (ffi_log) {
        std::string logged(4096, '\0');
        std::rewind(ffi_log.get());
        logged.resize(std::fread(logged.data(), 1, logged.size(), ffi_log.get()));
        said.text.insert(0, logged);
        if (std::fseek(ffi_log.get(), 0, SEEK_END) == 0) {
            const long size = std::ftell(ffi_log.get());
            if (size > 0 && static_cast<std::size_t>(size) > logged.size()) said.dropped += size - logged.size();
        }
    }
    // A last line without a newline still counts, as find's npos is cut to the text's size. For
    // "a\nb" the ranges are 0 to 1 and 2 to 3, then start is 4 and the loop ends.
    for (std::size_t start = 0; start < said.text.size();) {
        const std::size_t end = std::min(said.text.find('\n', start), said.text.size());
        const std::string line = to_valid_utf8(said.text.substr(start, end - start));
        if (!line.empty() && diagnostics_) diagnostics_("OpenPGP: " + cut_chars(line, PRINTED_LINE_CHARS_SHOWN));
        start = end + 1;
    }
    if (said.dropped > 0 && diagnostics_) {
        diagnostics_("OpenPGP: " + std::to_string(said.dropped) + " more bytes of its lines left out");
    }
    // Rethrown with its own type, so callers can still tell ReleaseRefused from other errors.
    if (failure) std::rethrow_exception(failure);
}

void ReleaseSigningKey::check(std::string_view data, std::string_view signature) const {
    quietly([&](int ffi_log) { check_now(data, signature, ffi_log); });
}

void ReleaseSigningKey::check_now(std::string_view data, std::string_view signature, int ffi_log) const {
    // A keyring of this key alone: a signature that checks out is this key's.
    const auto keyring = keyring_of(key_, ffi_log);
    // The verify operation reads through the keyring and both inputs. They are declared before it,
    // so that it is destroyed first.
    const auto data_input = input_of(data);
    const auto signature_input = input_of(signature);
    rnp_op_verify_t op = nullptr;
    if (rnp_op_verify_detached_create(&op, keyring.get(), data_input.get(), signature_input.get()) != RNP_SUCCESS) {
        throw ReleaseRefused("the signature cannot be read");
    }
    const RnpPtr<rnp_op_verify_st> verify(op);
    // Every signature must check out, not just one of several.
    rnp_op_verify_set_flags(op, RNP_VERIFY_REQUIRE_ALL_SIGS);
    const rnp_result_t result = rnp_op_verify_execute(op);
    // Starts at zero, so a count that cannot be read also ends in a refusal, even if the execution
    // reported success.
    size_t count = 0;
    rnp_op_verify_get_signature_count(op, &count);
    if (result != RNP_SUCCESS || count == 0) {
        // Only the wording depends on this, as both ways refuse. The first signature's status is
        // used where there is one, otherwise the overall result.
        rnp_result_t why = result;
        rnp_op_verify_signature_t first = nullptr;
        if (count > 0 && rnp_op_verify_get_signature_at(op, 0, &first) == RNP_SUCCESS) {
            why = rnp_op_verify_signature_get_status(first);
        }
        if (why == RNP_ERROR_KEY_NOT_FOUND) throw ReleaseRefused("the signature is by another key");
        throw ReleaseRefused("the signature does not match");
    }
}

}  // namespace kaldri

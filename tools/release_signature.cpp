#include "release_signature.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "stderr_capture.h"
#include "tool_errors.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

// The console shows this much of each line the OpenPGP library printed.
constexpr std::size_t PRINTED_LINE_CHARS_SHOWN = 300;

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
    if (rnp_input_from_memory(&input, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false) !=
        RNP_SUCCESS) {
        throw std::runtime_error("OpenPGP: cannot read from memory");
    }
    return RnpPtr<rnp_input_st>(input);
}

// A keyring in memory that holds `key` alone.
RnpPtr<rnp_ffi_st> keyring_of(std::string_view key) {
    rnp_ffi_t ffi = nullptr;
    if (rnp_ffi_create(&ffi, "GPG", "GPG") != RNP_SUCCESS) throw std::runtime_error("OpenPGP: cannot start");
    RnpPtr<rnp_ffi_st> keyring(ffi);
    const auto input = input_of(key);
    if (rnp_import_keys(ffi, input.get(), RNP_LOAD_SAVE_PUBLIC_KEYS, nullptr) != RNP_SUCCESS) {
        throw std::invalid_argument("not an OpenPGP public key");
    }
    return keyring;
}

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
    quietly([this] {
        const auto keyring = keyring_of(key_);
        fingerprint_ = primary_fingerprint(keyring.get());
    });
}

void ReleaseSigningKey::quietly(const std::function<void()>& work) const {
    // RNP prints what it finds wrong straight to standard error, whatever a
    // build's settings; here it is the helper's to say.
    std::exception_ptr failure;
    const std::string said = with_stderr_caught([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    for (std::size_t start = 0; start < said.size();) {
        const std::size_t end = std::min(said.find('\n', start), said.size());
        const std::string line = to_valid_utf8(said.substr(start, end - start));
        if (!line.empty() && diagnostics_) diagnostics_("OpenPGP: " + cut_chars(line, PRINTED_LINE_CHARS_SHOWN));
        start = end + 1;
    }
    if (failure) std::rethrow_exception(failure);
}

void ReleaseSigningKey::check(std::string_view data, std::string_view signature) const {
    quietly([&] { check_now(data, signature); });
}

void ReleaseSigningKey::check_now(std::string_view data, std::string_view signature) const {
    // A keyring of this key alone: a signature that checks out is this key's.
    const auto keyring = keyring_of(key_);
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
    size_t count = 0;
    rnp_op_verify_get_signature_count(op, &count);
    if (result != RNP_SUCCESS || count == 0) {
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

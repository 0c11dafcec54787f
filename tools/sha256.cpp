/*
 * Computes SHA-256 over data added in pieces, on one OpenSSL digest context that lives as long as
 * the object. hex() finishes that context, so reset() must come before the next add(), while
 * hex_so_far() finishes a copy and leaves the original running. An OpenSSL step that fails throws
 * std::runtime_error.
 */
#include "sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kaldri {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

// Defaulted here, where State is complete, because unique_ptr needs that to delete it.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

void Sha256::reset() {
    if (EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
}

namespace {

std::string final_hex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xA7 becomes "a7", and 32 bytes become 64 digits.
        text += DIGITS[digest[i] >> 4];
        text += DIGITS[digest[i] & 0xF];
    }
    return text;
}

}  // namespace

std::string Sha256::hex() { return final_hex(state_->context); }

std::string Sha256::hex_so_far() const {
    const State copy;
    if (!copy.context || EVP_MD_CTX_copy_ex(copy.context, state_->context) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return final_hex(copy.context);
}

}  // namespace kaldri

#pragma once

#include <string>
#include <string_view>

namespace kaldri {

// One OpenPGP public key, and whether it signed some data.
class ReleaseSigningKey {
public:
    // `key` is the key, armoured or binary. Throws std::invalid_argument when
    // it holds no public key.
    explicit ReleaseSigningKey(std::string key);

    // The primary key's fingerprint, 40 upper-case hex digits.
    const std::string& fingerprint() const { return fingerprint_; }

    // Throws ReleaseRefused unless `signature` (detached, binary or
    // armoured) is a valid signature of `data` by this key.
    void check(std::string_view data, std::string_view signature) const;

private:
    std::string key_;
    std::string fingerprint_;
};

}  // namespace kaldri

#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kaldri {

// One OpenPGP public key, and whether it signed some data.
class ReleaseSigningKey {
public:
    // Takes what the OpenPGP library has to say of a check, line by line.
    using Diagnostics = std::function<void(const std::string& line)>;

    // `key` is the key, armoured or binary. Throws std::invalid_argument when
    // it holds no public key. The library's own lines go to `diagnostics`,
    // never to standard error.
    explicit ReleaseSigningKey(std::string key, Diagnostics diagnostics = {});

    // The primary key's fingerprint, 40 upper-case hex digits.
    const std::string& fingerprint() const { return fingerprint_; }

    // Throws ReleaseRefused unless `signature` (detached, binary or
    // armoured) is a valid signature of `data` by this key.
    void check(std::string_view data, std::string_view signature) const;

private:
    void check_now(std::string_view data, std::string_view signature, int ffi_log) const;
    // Runs `work` with the library's lines sent to diagnostics_.
    // Runs `work` with what the library prints turned into diagnostics;
    // `work` gets the descriptor its keyrings log to.
    void quietly(const std::function<void(int ffi_log)>& work) const;

    Diagnostics diagnostics_;
    std::string key_;
    std::string fingerprint_;
};

}  // namespace kaldri

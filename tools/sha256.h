#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kaldri {

// SHA-256 over data that comes in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // Back to no bytes at all.
    void reset();
    // The digest as 64 lower-case hex digits; ends the hashing.
    std::string hex();
    // The digest of the bytes so far; the hashing goes on.
    std::string hex_so_far() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kaldri

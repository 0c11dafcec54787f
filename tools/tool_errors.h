#pragma once

#include <stdexcept>

namespace kaldri {

// A release that was fetched but must not be used: a bad signature, a hash
// that differs, an archive that tries to leave its folder, a program that
// does not answer as it should, or an older version than the one in use.
class ReleaseRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A release that could not be fetched: offline, a proxy, the server down,
// a refused redirect, too slow or too big. Worth trying again later.
class FetchFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kaldri

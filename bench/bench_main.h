#pragma once
// A benchmark's main: whatever fails ends it with its reason on stderr and
// status 1, instead of an exception escaping main.
#include <cstdio>
#include <exception>

namespace kaldri {

template <typename Run>
int run_benchmark(Run&& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace kaldri

// Runs a command in a network of its own, for test drivers that cannot enter
// one themselves:  in_private_loopback COMMAND [ARG...]
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "private_loopback.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: in_private_loopback COMMAND [ARG...]\n";
        return 2;
    }
    if (const auto why_not = kaldri::enter_private_loopback(); !why_not.empty())
        std::cerr << "in_private_loopback: on this machine's loopback (" << why_not << ")\n";
    ::execvp(argv[1], argv + 1);
    std::cerr << "in_private_loopback: " << argv[1] << ": " << std::strerror(errno) << '\n';
    return 127;
}

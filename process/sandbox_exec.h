#pragma once

#include <string>
#include <vector>

#include "child_box.h"

namespace kaldri {

// macOS's sandbox for a confined child: /usr/bin/sandbox-exec, by that exact
// path, with a profile of ours that denies by default (sandbox_profile).
inline constexpr const char* SANDBOX_EXEC = "/usr/bin/sandbox-exec";

// The profile for a box of `readable` folders to read and run programs from
// and `writable` ones to write in as well. The folders themselves are the
// profile's parameters READ0…, WRITE0…: no path ever becomes its text.
std::string sandbox_profile(std::size_t readable, std::size_t writable);

// The arguments to SANDBOX_EXEC that run `program` with `args` inside `box`:
// the profile, each folder as a parameter at its real path (the sandbox
// matches real paths: /tmp is /private/tmp), then the program.
std::vector<std::string> sandboxed_arguments(const ChildBox& box, const std::string& program,
                                             const std::vector<std::string>& args);

// Whether this computer's sandbox-exec runs a program inside such a box: it
// runs /usr/bin/true in a small one. False where there is none, or where it
// refuses the profile.
bool sandbox_exec_works();

}  // namespace kaldri

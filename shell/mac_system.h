#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The few calls into Apple's frameworks, in one small file that builds on a
// Mac only (mac_system.cpp); everything that uses them compiles anywhere.
namespace kaldri::mac {

// One line in the unified log, under the app's identifier (Console shows it).
void write_unified_log(const std::string& line);

// Keeps the Mac from idle sleep until ended; none when the system refused.
std::optional<std::uint32_t> begin_no_idle_sleep(const char* why);
void end_no_idle_sleep(std::uint32_t assertion);

}  // namespace kaldri::mac

#pragma once

#include <string_view>

namespace kaldri {

// The bridge window's files, built into the binary from routes/bridge/.
extern const std::string_view BRIDGE_HTML;  // a template: {{title}}, {{version}}, {{origins}}
extern const std::string_view BRIDGE_SCRIPT;
extern const std::string_view BRIDGE_STYLE;

}  // namespace kaldri

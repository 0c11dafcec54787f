#pragma once

#include <string_view>

namespace kaldri {

// The bridge window's files, built into the binary from routes/bridge/.
std::string_view bridge_html();  // a template: {{title}}, {{version}}, {{origins}}
std::string_view bridge_script();
std::string_view bridge_style();

}  // namespace kaldri

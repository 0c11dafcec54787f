#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaldri {

// A path segment with its %XX escapes decoded, as a page's
// encodeURIComponent made them; nothing when an escape is malformed.
std::optional<std::string> percent_decoded(std::string_view segment);

}  // namespace kaldri

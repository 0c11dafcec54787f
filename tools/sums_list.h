#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaldri {

// The SHA-256 that a sums list ("<hex>  <name>" per line, as sha256sum
// writes it, a '*' before binary names) gives for `name`, in lower case.
// None when no line names it; a list that names it twice, with different
// sums, gives none as well.
std::optional<std::string> sum_for(std::string_view sums, std::string_view name);

// The one SHA-256 in a sum file made for a single asset, whatever its layout:
// the only word of 64 hex digits. None when there is no such word, or more
// than one that differ.
std::optional<std::string> lone_sum(std::string_view text);

}  // namespace kaldri

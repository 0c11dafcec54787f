/*
 * Finds SHA-256 sums in the text of sums files. Both lookups read on after a match and pass what
 * they find through keep(), so that a later, different sum turns the answer into none.
 */
#include "sums_list.h"

#include <algorithm>

#include "ascii_case.h"

namespace kaldri {
namespace {

bool is_sha256(std::string_view word) {
    return word.size() == 64 && std::all_of(word.begin(), word.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cuts the word off the front of `text`. Text of nothing but spaces gives an empty word and ends
// up empty, which lets lone_sum() stop.
std::string_view next_word(std::string_view& text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && !is_space(text[end])) ++end;
    const auto word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// One answer at most: a second, different one makes the list ambiguous.
bool keep(std::optional<std::string>& found, std::string_view sum) {
    // Lower case first, so the same sum in other letter case is no conflict.
    const std::string lower = ascii_lower(std::string(sum));
    if (found && *found != lower) return false;
    found = lower;
    return true;
}

}  // namespace

std::optional<std::string> sum_for(std::string_view sums, std::string_view name) {
    std::optional<std::string> found;
    while (!sums.empty()) {
        const auto newline = std::min(sums.find('\n'), sums.size());
        std::string_view line = sums.substr(0, newline);
        // A last line without a newline has newline == size, so the cut is capped: "ab" removes 2
        // characters, not 3.
        sums.remove_prefix(std::min(newline + 1, sums.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const auto sum = next_word(line);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // What is left of the line is compared whole, so a name may hold spaces: "<hex> *a b.zip"
        // matches "a b.zip".
        if (line.starts_with('*')) line.remove_prefix(1);
        if (!is_sha256(sum) || line != name) continue;
        if (!keep(found, sum)) return std::nullopt;
    }
    return found;
}

std::optional<std::string> lone_sum(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto word = next_word(text);
        if (is_sha256(word) && !keep(found, word)) return std::nullopt;
    }
    return found;
}

}  // namespace kaldri

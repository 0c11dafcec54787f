/*
 * Turns program answers and folder names into versions that can be compared, and versions into
 * text, choosing yt-dlp's or Deno's form by the tool.
 */
#include "tool_table.h"

namespace kaldri {
namespace {

template <class Version>
std::optional<ToolVersion> as_tool_version(const std::optional<Version>& version) {
    if (!version) return std::nullopt;
    return ToolVersion(*version);
}

}  // namespace

std::optional<ToolVersion> version_in_answer(Tool tool, const std::string& first_line) {
    if (tool == Tool::deno) return as_tool_version(parse_deno_version(first_line));
    // yt-dlp prints the version alone; a build may add words after it.
    return as_tool_version(parse_ytdlp_version(first_line.substr(0, first_line.find(' '))));
}

std::optional<ToolVersion> version_of_folder(Tool tool, const std::string& folder_name) {
    // The folder's name is the bare number; 2.5.1 becomes "deno 2.5.1", the form of the program's
    // own answer, so one parser reads both.
    if (tool == Tool::deno) return as_tool_version(parse_deno_version("deno " + folder_name));
    return as_tool_version(parse_ytdlp_version(folder_name));
}

std::string version_text(Tool tool, const ToolVersion& version, const std::string& answer) {
    // Throws std::bad_variant_access when `version` is not a Deno one.
    if (tool == Tool::deno) return deno_version_text(std::get<DenoVersion>(version));
    return answer.substr(0, answer.find(' '));
}

}  // namespace kaldri

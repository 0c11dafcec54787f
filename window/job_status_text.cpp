/*
 * Turns byte counts and job data into the short texts of the status card. Running jobs and tool
 * fetches share one path: the counts become a share for the title and an amount for the line
 * below, and each caller puts its own words around them. Divisions round down, so a text does not
 * run ahead of the bytes.
 */
#include "job_status_text.h"

#include <algorithm>
#include <string_view>

#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr std::size_t ID_HEAD_CHARS = 10;
constexpr std::size_t ID_TAIL_CHARS = 6;

constexpr std::uint64_t KB = 1024;
constexpr std::uint64_t MB = KB * 1024;
constexpr std::uint64_t GB = MB * 1024;

// `bytes` in `unit`s with one decimal, rounded down, in integers alone.
std::string with_one_decimal(std::uint64_t bytes, std::uint64_t unit) {
    // The remainder is below `unit`, at most 1 GB here, so ten times it cannot overflow. 3800000
    // bytes in MB give 3, remainder 654272, then 6542720 / 1048576 = 6: "3.6".
    return std::to_string(bytes / unit) + "." + std::to_string(bytes % unit * 10 / unit);
}

}  // namespace

std::string shown_job_id(const std::string& id) {
    const std::size_t chars = char_count(id);
    // An id of 17 characters stays whole, since 10 + 1 + 6 would be no shorter; one of 18 loses
    // its middle two.
    if (chars <= ID_HEAD_CHARS + ID_TAIL_CHARS + 1) return id;
    const std::string head = cut_chars(id, ID_HEAD_CHARS);
    // The cut is counted in characters but `substr` takes bytes, so the size of the text before
    // the tail serves as the offset.
    const std::string tail = id.substr(cut_chars(id, chars - ID_TAIL_CHARS).size());
    return head + "\u2026" + tail;
}

std::string byte_size_text(std::uint64_t bytes) {
    if (bytes < KB) return std::to_string(bytes) + " B";
    // Rounding down keeps the step clean: one byte short of 1 MB reads "1023 KB", not "1024 KB".
    if (bytes < MB) return std::to_string(bytes / KB) + " KB";
    if (bytes < GB) return with_one_decimal(bytes, MB) + " MB";
    return with_one_decimal(bytes, GB) + " GB";
}

// The share done and the amount, or the bytes so far with no size known.
static std::pair<std::string, std::string> share_and_amount(std::uint64_t done_bytes,
                                                            std::optional<std::uint64_t> total_bytes) {
    // A total of zero counts as unknown, which also keeps it out of the division below.
    if (total_bytes && *total_bytes > 0) {
        // More bytes than the stated total still read as 100%.
        const std::uint64_t done = std::min(done_bytes, *total_bytes);
        // Converted before the multiplication, as a large count times 100 could overflow 64 bits.
        // The cast drops the fraction: 999 of 1000 reads 99%.
        const auto percent = static_cast<std::uint64_t>(static_cast<long double>(done) * 100 / *total_bytes);
        return {" \u2014 " + std::to_string(percent) + "%",
                byte_size_text(done) + " of " + byte_size_text(*total_bytes)};
    }
    return {"...", byte_size_text(done_bytes) + " so far"};
}

StatusTexts tool_fetch_texts(const ToolFetchProgress& fetch) {
    const auto [share, amount] = share_and_amount(fetch.done_bytes, fetch.total_bytes);
    std::string name = "Getting " + fetch.tool;
    if (!fetch.version.empty()) name += " " + fetch.version;
    // The share brings its own dash or dots, so it joins the name directly.
    return {name + share, amount};
}

StatusTexts job_status_texts(const JobProgress& job, std::optional<std::uint64_t> rate) {
    const std::string phase = job.state == JobState::uploading ? "Uploading"
                              : job.state == JobState::preparing
                                  ? "Getting " + std::string(job.tool == "deno" ? "Deno" : "yt-dlp")
                                  : "Downloading";
    const auto [share, amount] = share_and_amount(job.done_bytes, job.total_bytes);
    StatusTexts texts;
    texts.title = phase + share;
    // On one line, whatever the page put in its id.
    texts.sub = "Job " + as_one_line(shown_job_id(job.job_id)) + " \u00B7 " + amount;
    // Tests whether a rate is known, not its value: a known rate of zero shows as "0 B/s".
    if (rate) texts.sub += " \u00B7 " + byte_size_text(*rate) + "/s";
    return texts;
}

}  // namespace kaldri

#include "job_status_text.h"

#include <algorithm>
#include <string_view>

#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr std::uint64_t KB = 1024;
constexpr std::uint64_t MB = KB * 1024;
constexpr std::uint64_t GB = MB * 1024;

// `bytes` in `unit`s with one decimal, rounded down, in integers alone.
std::string with_one_decimal(std::uint64_t bytes, std::uint64_t unit) {
    return std::to_string(bytes / unit) + "." + std::to_string(bytes % unit * 10 / unit);
}

// The job's first characters on one line, whatever the page put in its id.
std::string short_job_id(const std::string& job_id) {
    std::string text = cut_chars(job_id, 8);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    for (const std::string_view separator : {"\u2028", "\u2029"}) {
        for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator)) {
            text.replace(at, separator.size(), " ");
        }
    }
    return text;
}

}  // namespace

std::string byte_size_text(std::uint64_t bytes) {
    if (bytes < KB) return std::to_string(bytes) + " B";
    if (bytes < MB) return std::to_string(bytes / KB) + " KB";
    if (bytes < GB) return with_one_decimal(bytes, MB) + " MB";
    return with_one_decimal(bytes, GB) + " GB";
}

StatusTexts job_status_texts(const JobProgress& job, std::optional<std::uint64_t> rate) {
    const std::string phase = job.state == JobState::uploading ? "Uploading" : "Downloading";
    StatusTexts texts;
    std::string amount;
    if (job.total_bytes && *job.total_bytes > 0) {
        const std::uint64_t done = std::min(job.done_bytes, *job.total_bytes);
        const auto percent = static_cast<std::uint64_t>(static_cast<long double>(done) * 100 / *job.total_bytes);
        texts.title = phase + " \u2014 " + std::to_string(percent) + "%";
        amount = byte_size_text(done) + " of " + byte_size_text(*job.total_bytes);
    } else {
        texts.title = phase + "...";
        amount = byte_size_text(job.done_bytes) + " so far";
    }
    texts.sub = "Job " + short_job_id(job.job_id) + "... \u00B7 " + amount;
    if (rate) texts.sub += " \u00B7 " + byte_size_text(*rate) + "/s";
    return texts;
}

}  // namespace kaldri

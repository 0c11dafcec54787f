#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job_progress.h"
#include "tool_fetch_progress.h"

namespace kaldri {

struct StatusTexts {
    std::string title;
    std::string sub;
};

// A job's id as the window shows it: whole when short, else its first and
// last characters around an ellipsis (ids often differ only at their end).
std::string shown_job_id(const std::string& id);

// What the status card says of a running job: its phase, and the share done
// when the size is known, else the bytes so far; `rate` in bytes a second,
// when known. The same digits under every locale.
StatusTexts job_status_texts(const JobProgress& job, std::optional<std::uint64_t> rate);

// What the status card says of a tool being fetched: "Getting yt-dlp
// 2026.12.10 — 42%" over the bytes, when no job runs.
StatusTexts tool_fetch_texts(const ToolFetchProgress& fetch);

// "512 B", "48 KB", "3.6 MB", "1.2 GB" (steps of 1024, one decimal from MB).
std::string byte_size_text(std::uint64_t bytes);

}  // namespace kaldri

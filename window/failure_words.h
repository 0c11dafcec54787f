#pragma once

#include <string>

#include "failure_reason.h"

namespace kaldri {

// What the window tells its user when a job failed for `reason`, in plain
// words with what may help; empty where the user needs no word (a Cancel
// of their own).
std::string failure_words(FailureReason reason);

}  // namespace kaldri

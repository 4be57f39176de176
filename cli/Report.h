// The summary at the end of a run, as text or as JSON, and the progress line.
#pragma once

#include <cstdint>
#include <string>

#include "CheckRun.h"
#include "Options.h"

namespace cli {

// One "name: value" line per figure, each ending in a newline.
std::string SummaryText(const TSummary& summary);

// One JSON object on one line, with the newline.
std::string SummaryJson(const TSummary& summary, const TOptions& options);

// The progress line's text, without a line end.
std::string ProgressText(const TSummary& soFar, const TOptions& options, int64_t elapsedNs);

// 0 when every cycle's count was right, 1 otherwise.
int ExitStatus(const TSummary& summary);

}  // namespace cli

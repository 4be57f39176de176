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

inline constexpr int UsageStatus = 2;       // bad options or boards; no board touched
inline constexpr int WriteErrorStatus = 3;  // output was lost: never a verdict
inline constexpr int SignalStatusBase = 128;

// WriteErrorStatus when output could not be written; otherwise 1 when any
// count was wrong, 128 + the signal when one ended the run, 0 when neither.
int ExitStatus(const TSummary& summary, int stopSignal, bool writeFailed);

}  // namespace cli

// A run that a signal or a write error ended before its limits: what was
// done of what was planned, for every record that gives a verdict.
#pragma once

#include <optional>
#include <string>

#include "RunRecord.h"

namespace cli {

// True for a run ended by a signal or a write error.
bool Stopped(const TRunRecord& run);

// "stopped by SIGTERM after 1.7 s of 1 h", "stopped by a write error after
// 12 of 1000 cycles"; nothing for a run that was not stopped.
std::optional<std::string> StopText(const TRunRecord& run);

// The limits as given: "1000 cycles", "1 h", "1000 cycles or 8 h, whichever
// comes first"; empty without either.
std::string PlannedText(const TRunRecord& run);

}  // namespace cli

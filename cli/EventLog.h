// The event log of --events: JSON Lines, one object a line, each with a
// "type" of "start", "wrong", "data" or "end". Fields: cli/README.md.
#pragma once

#include <string>

#include "CheckRun.h"
#include "RunRecord.h"

namespace cli {

// Each ends with its newline.
std::string StartEvent(const TRunRecord& run);
std::string WrongEvent(const TRunRecord& run, const TCycleReport& cycle);
// A cycle with range errors: its words under a code not commanded.
std::string DataEvent(const TRunRecord& run, const TCycleReport& cycle);
std::string EndEvent(const TRunRecord& run);

}  // namespace cli

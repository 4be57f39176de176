// The room the JUnit file's temporary file takes at the start of a run: as
// much as the largest final file the run can write, so that a disk filling
// during the run cannot take the JUnit file at its end.
#pragma once

#include <cstddef>

#include "RunRecord.h"

namespace cli {

// Bytes, for the run as it starts (its settings and boards). The final file
// is bounded: per board the first KeptWrongCycles wrong cycles with at most
// 40 lines each, the counts and the data faults' messages; this is that
// file for the largest figures each can reach, and a margin.
size_t JunitRoom(const TRunRecord& start);

}  // namespace cli

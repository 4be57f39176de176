// The report's tables of a board: the verdicts of all boards, a board's
// first wrong cycles, its words per channel with the data checks' findings.
#pragma once

#include <cstddef>
#include <string>

#include "BoardResult.h"
#include "RunRecord.h"

namespace cli::html {

// The verdict as a board's heading shows it: "FAIL", "STOPPED, right so far".
std::string VerdictText(const TBoardResult& result);

// One row per board, each with its result's verdict and kinds.
std::string VerdictTable(const TRunRecord& run);

// The board's first wrong cycles, as many as the JUnit file keeps, and how
// many more there were.
std::string WrongCycleTable(size_t position, const TBoardRecord& board);

// Per channel: the range of its samples, its still bits as a strip from bit
// 15 down to bit 0, its longest run of one word, saturated samples and range
// errors; then the board's cycle times.
std::string DataSection(size_t position, const TBoardRecord& board);

}  // namespace cli::html

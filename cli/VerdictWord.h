// A board's verdict as one word, the same in every record that stores or
// shows it as a word (the history, the station's records): PASS, WARN,
// FAIL, ERROR, STOPPED. Made here alone, so a new word is one more case here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "RunRecord.h"

namespace cli {

// ERROR: it could not be tested or never answered; FAIL: a check failed;
// STOPPED: the run was stopped while the board was right so far; PASS.
std::string_view VerdictWord(const TRunRecord& run, const TBoardRecord& board);

// The board's fault kinds by their record names: "count" for wrong counts
// of a board that answered, then DataFaults' ("range", "stuck_bits", ...).
std::vector<std::string> FaultNames(const TBoardRecord& board);

}  // namespace cli

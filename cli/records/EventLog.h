// The event log of --events: JSON Lines, one object a line, each with a
// "type" of "start", "wrong", "data", "wrong_summary" or "end". Fields:
// cli/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CycleReport.h"
#include "RunRecord.h"

namespace cli {

// Each ends with its newline.
std::string StartEvent(const TRunRecord& run);
std::string WrongEvent(const TRunRecord& run, const TCycleReport& cycle);
// A cycle with range errors: its words under a code not commanded.
std::string DataEvent(const TRunRecord& run, const TCycleReport& cycle);
std::string EndEvent(const TRunRecord& run);

inline constexpr int64_t SummarySeconds = 60;

// The wrong cycles of a run as events: each board's first `detail` ones
// whole (every one with 0), after that one "wrong_summary" object per board
// and minute of the run with any, written once the minute is over.
class TWrongEvents {
 public:
  TWrongEvents(size_t boards, int64_t detail);

  // The lines for a wrong cycle: its object, or the summary of an earlier
  // minute it closes, or nothing.
  std::string Wrong(const TRunRecord& run, const TCycleReport& cycle);
  // The "data" object of a cycle with range errors, for the board's first
  // `detail` such cycles (every one with 0); after that nothing: the end
  // object still counts every range error.
  std::string Data(const TRunRecord& run, const TCycleReport& cycle);
  // The summaries of minutes over by `seconds` since the start.
  std::string Due(const TRunRecord& run, double seconds);
  // Every summary still open, for the end of the run.
  std::string Rest(const TRunRecord& run);

 private:
  struct TMinute {
    int64_t minute = -1;  // of the run, from 0; -1: none open
    int64_t utcNs = 0;    // the first wrong cycle's start
    int64_t wrong = 0;
    int64_t shortfalls = 0;
    int64_t excesses = 0;
    int64_t firstCycle = 0;
    int64_t lastCycle = 0;
  };
  struct TBoard {
    int64_t whole = 0;  // wrong cycles written whole
    int64_t data = 0;   // data objects written
    TMinute open;
  };

  std::string Close(const TRunRecord& run, size_t position);

  int64_t detail_;
  std::vector<TBoard> boards_;
  size_t open_ = 0;  // boards with a minute open
};

}  // namespace cli

// A board's cycle judged once and handed on as one record: its count and
// its words go into the board's record, from which the summary, the JUnit
// file and the report are made, and the cycle's report goes to the event
// log, the report's plots and the metrics. A new check of the words is one
// addition to JudgeCycle, which RecordCycle calls; a new figure of the
// cycle, one addition to RecordCycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "RunRecord.h"
#include "TestCycle.h"

namespace cli {

// What the run loop saw of one board's cycle, not yet judged.
struct TFinishedCycle {
  size_t position = 0;  // of the board in TRunRecord::boards
  int64_t startUtcNs = 0;
  int64_t sinceStartNs = 0;  // from the start of the first round to the cycle's
  int64_t lengthNs = 0;      // the whole cycle on the pacing clock
  acquisition::TCycleOutcome outcome;
  uint32_t config = 0;                 // the configuration register as the cycle read it
  std::span<const uint32_t> words;     // every data read, in order
  std::span<const std::string> lines;  // what the log pane got
  int64_t readNs = -1;                 // start write to last read; negative: not measured
  bool paused = false;                 // the process was stopped (SIGSTOP, SIGTSTP) during it
};

// One board's cycle as it ended.
struct TCycleReport {
  size_t position = 0;  // of the board in TRunRecord::boards
  int64_t cycle = 0;    // the board's own, from 1
  int64_t startUtcNs = 0;
  double secondsSinceStart = 0;
  acquisition::TCycleOutcome outcome;
  std::span<const uint32_t> words;     // the FIFO words read, in order
  std::span<const std::string> lines;  // what the log pane got
  int64_t rangeErrors = 0;             // words of the readout under a code not commanded
  int64_t durationNs = 0;              // from the cycle's start write to its last read
};

// Counts the cycle into the board's record, keeps it when its count is one
// of the first wrong ones, judges its words when checkData (DataChecks.h),
// and gives the report every output gets of it.
TCycleReport RecordCycle(TBoardRecord& record, const TFinishedCycle& cycle, bool checkData);

}  // namespace cli

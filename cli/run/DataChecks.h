// The checks of the words a cycle read, beside its count: range codes, bits
// that never change, frozen words, saturation, cycle time and boards that do
// not answer. RecordCycle (CycleReport.h) judges every cycle here once; the
// summary, the JSON, the events, the JUnit file and the report read the
// board's record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RunRecord.h"
#include "TestCycle.h"

namespace cli {

// What a bus read of an absent or dead board gives.
inline constexpr uint32_t NoAnswerWord = 0xFFFFFFFF;

// One cycle as the checks need it.
struct TCycleWords {
  uint32_t config = 0;  // the configuration register as the cycle read it
  acquisition::TCycleOutcome outcome;
  std::span<const uint32_t> words;  // every data read, in order, beyond-depth reads included
  int64_t durationNs = -1;          // start write to last read; negative: not measured
  int64_t lengthNs = -1;            // the whole cycle on the pacing clock; negative: not measured
  bool paused = false;              // the process was stopped during it: not judged for time
};

// The documented values: they pass every healthy simulated board, at every
// layout, input mode and range in use, over any run length (the sweep in
// tests/cli/ProgramTest.cpp). Without --require-toggling the still bits of
// RecommendedToggling warn; without --max-repeats a repeat beyond
// RecommendedMaxRepeats warns.
inline constexpr uint16_t RecommendedToggling = 0x00FF;
inline constexpr int64_t RecommendedMaxRepeats = 8;

// How many of a cycle's words are its readout (the rest read past the data).
size_t ReadoutWords(uint32_t count, size_t read);

// Judges the board's cycle just counted in record.cycles; returns its range errors.
int64_t JudgeCycle(TBoardRecord& record, const TCycleWords& cycle);

// The names of the data checks the board failed, in this order: "range",
// "stuck_bits", "frozen", "frozen_board", "stalled", "no_answer"; with
// warningsFail the warnings' names follow.
std::vector<std::string_view> DataFaults(const TBoardRecord& board);
// DataFaults without the warnings that --warnings-fail makes faults.
std::vector<std::string_view> CheckFaults(const TBoardRecord& board);

// The names of what the board is warned of, in this order: "still_bits",
// "repeats", "saturated", "slow_cycles"; none with warningsFail, where they
// are faults.
std::vector<std::string_view> Warnings(const TBoardRecord& board);

// One message per warning, in the order of Warnings.
std::vector<std::string> WarningMessages(const TBoardRecord& board);

// Notes that judge nothing: cycles during which the process was stopped.
std::vector<std::string> DataNotes(const TBoardRecord& board);

// "still bits not judged yet on channels 0-15: fewer than 100 right-count
// cycles"; empty when every channel was judged or none is to be.
std::string NotJudgedNote(const TBoardRecord& board);

// No channel of the board had --min-cycles right-count cycles (with bits to judge).
bool StillUnjudged(const TBoardRecord& board);

// The board never answered: every cycle it ran read 0xFFFFFFFF.
bool NeverAnswered(const TBoardRecord& board);

// One message per failed data check, in the order of DataFaults:
// "range code 6 in 320 words, commanded 1", "stuck bits 0x0004 on channels 0-15".
std::vector<std::string> DataFaultMessages(const TBoardRecord& board);

// What a failed board failed, as people read it: "count" for wrong counts
// of a board that answered, then the data faults with spaces ("stuck bits").
std::vector<std::string> FaultKinds(const TBoardRecord& board);

// Any check failed: a wrong count, a data fault, no answer, or an error.
bool BoardFailed(const TBoardRecord& board);

// Not failed, with a warning: the verdict WARN.
bool BoardWarned(const TBoardRecord& board);

// The board's data fields for a JSON object, without braces:
// "range_errors":…,"data_faults":[…],"channels":[…],"cycle_time_us":{…},
// "warnings":[…], the stalls, the paused cycles, the whole readout's longest
// repeat and the channels whose still bits are not judged yet.
std::string DataJson(const TBoardRecord& board);

// Channel lists as people read them: "0-15", "3", "0-3,8".
std::string ChannelList(const std::vector<size_t>& channels);

// Bits 0-15 as "0x0004".
std::string Hex16(uint16_t bits);

}  // namespace cli

// A board's result: its verdict, why, and what it found, decided here alone
// from its record and the run's end. Every record (summary, JSON, events,
// JUnit, report, metrics, history) renders this value with the words of the
// one table below, so no two records can disagree about a board.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "RunRecord.h"

namespace cli {

enum class TVerdict {
  Pass,      // every count right, no finding
  Warn,      // passed, with findings that fail only with --warnings-fail
  Fail,      // a wrong count, a failed data check, or a board that never answered
  Stopped,   // the run was stopped while the board was right so far
  Untested,  // it ran no cycle, or could not be tested
};

// Why, where the verdict alone does not say it.
enum class TReason {
  None,
  WrongCount,
  DataFault,
  WrongCountAndDataFault,
  NoAnswer,             // every cycle read 0xFFFFFFFF: the library or its settings
  StoppedAfterFailure,  // found wrong, then the run was stopped
  Stopped,              // the run was stopped before the board was done (or began)
  NoCycles,             // it ran none although the run was not stopped
  BoardError,           // it could not be tested
};

struct TBoardResult {
  TVerdict verdict = TVerdict::Untested;
  TReason reason = TReason::NoCycles;
  // "count" for wrong counts of a board that answered, then the data
  // faults by their record names ("range", "stuck_bits", ...).
  std::vector<std::string> faultKinds;
  std::vector<std::string_view> warnings;  // "still_bits", "repeats", ...

  // PASS and WARN: what every yield counts as passed.
  bool Passed() const { return verdict == TVerdict::Pass || verdict == TVerdict::Warn; }
};

TBoardResult BoardResult(TEndReason end, const TBoardRecord& board);
inline TBoardResult BoardResult(const TRunRecord& run, const TBoardRecord& board) {
  return BoardResult(run.endReason, board);
}

// The words of a verdict in each record.
struct TVerdictWords {
  std::string_view word;          // summary, JSON, events, report, history: "PASS"
  std::string_view metricsState;  // the `state` label: "pass"
  std::string_view junitElement;  // "" (a passed testcase), "failure" or "error"
  std::string_view reportClass;   // the report's CSS class: "pass"
};

const TVerdictWords& Words(TVerdict verdict);

// "wrong count", "no answer", "stopped", ...: the JUnit element's type and
// the JSON's reason; empty for None.
std::string_view ReasonWord(TReason reason);

// The board's fault kinds by their record names (TBoardResult::faultKinds).
std::vector<std::string> FaultNames(const TBoardRecord& board);

}  // namespace cli

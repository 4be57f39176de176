/*
 * Decides a board's verdict and reason from its record and from how the run ended. It also turns
 * verdicts, reasons and end reasons into the words each record writes. Two tables are indexed by
 * an enum's value, so their entries must stay in the enums' order. BoardResult checks its cases in
 * a fixed precedence, so the first match decides. FaultNames and the data checks give the kinds
 * that every verdict carries.
 */
#include "BoardResult.h"

#include <array>
#include <cstddef>

#include "DataChecks.h"

namespace cli {

namespace {

// Indexed by TVerdict: the rows follow Pass, Warn, Fail, Stopped, Untested.
constexpr std::array<TVerdictWords, 5> VerdictTable{
    {
     // word       metrics state  JUnit       report class
        {"PASS", "pass", "", "pass"},
     {"WARN", "warn", "", "warn"},
     {"FAIL", "fail", "failure", "fail"},
     {"STOPPED", "stopped", "error", "stopped"},
     {"UNTESTED", "not_tested", "error", "untested"},
     }
};

// Indexed by TReason, one entry per enumerator in the same order, with "" for None.
constexpr std::array<std::string_view, 9> ReasonWords{
    "",
    "wrong count",
    "data fault",
    "wrong count and data fault",
    "no answer",
    "stopped after a failure",
    "stopped",
    "no cycles",
    "board error",
};

}  // namespace

std::string_view EndReasonWord(TEndReason reason) {
  switch (reason) {
    case TEndReason::Running:
      return "";
    case TEndReason::Cycles:
      return "cycles";
    case TEndReason::Duration:
      return "duration";
    case TEndReason::Signal:
      return "signal";
    case TEndReason::WriteError:
      return "write error";
  }
  return "";
}

// Any word not listed, "" included, gives Running.
TEndReason EndReasonFromWord(std::string_view word) {
  for (const TEndReason reason :
       {TEndReason::Cycles, TEndReason::Duration, TEndReason::Signal, TEndReason::WriteError}) {
    if (EndReasonWord(reason) == word) {
      return reason;
    }
  }
  return TEndReason::Running;
}

const TVerdictWords& Words(TVerdict verdict) {
  return VerdictTable[static_cast<size_t>(verdict)];
}

std::string_view ReasonWord(TReason reason) {
  return ReasonWords[static_cast<size_t>(reason)];
}

std::vector<std::string> FaultNames(const TBoardRecord& board) {
  std::vector<std::string> names;
  // A board that never answered has its wrong counts explained by the no-answer reason, so "count"
  // is left out.
  if (board.wrongCount > 0 && !NeverAnswered(board)) {
    names.emplace_back("count");
  }
  for (const std::string_view fault : DataFaults(board)) {
    names.emplace_back(fault);
  }
  return names;
}

// Fault kinds and warnings are filled in whatever the verdict. The order then decides: a board
// error, no answer, faults, no cycles, stopped, and last the warnings. For example, 3 wrong counts
// in a signalled run give FAIL and StoppedAfterFailure, not STOPPED.
TBoardResult BoardResult(TEndReason end, const TBoardRecord& board) {
  TBoardResult result;
  result.faultKinds = FaultNames(board);
  result.warnings = Warnings(board);
  const bool stopped = Stopped(end);
  const auto verdict = [&](TVerdict v, TReason r) {
    result.verdict = v;
    result.reason = r;
    return result;
  };
  if (board.error) {
    return verdict(TVerdict::Untested, TReason::BoardError);
  }
  if (NeverAnswered(board)) {
    return verdict(TVerdict::Fail, TReason::NoAnswer);
  }
  const bool dataFault = !DataFaults(board).empty();
  if (board.wrongCount > 0 || dataFault) {
    if (stopped) {
      return verdict(TVerdict::Fail, TReason::StoppedAfterFailure);
    }
    // Wrong counts alone give WrongCount, data faults alone give DataFault, and both give
    // WrongCountAndDataFault.
    return verdict(TVerdict::Fail, !dataFault              ? TReason::WrongCount
                                   : board.wrongCount == 0 ? TReason::DataFault
                                                           : TReason::WrongCountAndDataFault);
  }
  // A board with no cycles and no fault is UNTESTED: Stopped when the run was stopped, NoCycles
  // otherwise.
  if (board.cycles == 0) {
    return verdict(TVerdict::Untested, stopped ? TReason::Stopped : TReason::NoCycles);
  }
  if (stopped) {
    return verdict(TVerdict::Stopped, TReason::Stopped);
  }
  // Only an unstopped board with cycles and no faults gets here. Any warning turns PASS into WARN.
  return verdict(result.warnings.empty() ? TVerdict::Pass : TVerdict::Warn, TReason::None);
}

}  // namespace cli

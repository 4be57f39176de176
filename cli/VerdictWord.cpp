/*
 * Chooses one verdict word per board in a fixed order: error or never answered, then a failed
 * check, then a stopped run, then warnings. It also lists the board's fault names.
 */
#include "VerdictWord.h"

#include "DataChecks.h"
#include "StopText.h"

namespace cli {

std::string_view VerdictWord(const TRunRecord& run, const TBoardRecord& board) {
  if (board.error || NeverAnswered(board)) {
    return "ERROR";
  }
  if (BoardFailed(board)) {
    return "FAIL";
  }
  if (Stopped(run)) {
    return "STOPPED";
  }
  if (board.cycles > 0 && !Warnings(board).empty()) {
    return "WARN";
  }
  // A board with no cycles that reached none of the cases above still counts as ERROR.
  return board.cycles > 0 ? "PASS" : "ERROR";
}

std::vector<std::string> FaultNames(const TBoardRecord& board) {
  std::vector<std::string> names;
  if (board.wrongCount > 0 && !NeverAnswered(board)) {
    names.emplace_back("count");
  }
  for (const std::string_view fault : DataFaults(board)) {
    names.emplace_back(fault);
  }
  return names;
}

}  // namespace cli

#include "RunControl.h"

#include <algorithm>

#include "BoardName.h"
#include "BoardSetup.h"

namespace app {

std::string BoardEntry(board::TBoardLibrary& board, int32_t index) {
  return "[" + std::to_string(index) + "] " + acquisition::BoardName(board, index);
}

std::string UnlistedBoardsLine(int32_t highest) {
  return "Boards " + std::to_string(MaxBoardEntries) + " to " + std::to_string(highest) +
         " are not listed";
}

void FormCreate(board::TBoardLibrary& board, TWindowPanes& window) {
  window.ClearBoardList();
  const int32_t highest = board.BRD_GetHighestBoardIndex();
  if (highest >= 0) {
    const int32_t last = std::min(highest, MaxBoardEntries - 1);
    for (int32_t i = 0; i <= last; ++i) {
      window.AppendBoardEntry(BoardEntry(board, i));
    }
    if (highest > last) {
      window.AppendLog(UnlistedBoardsLine(highest));
    }
  }
  if (window.BoardEntryCount() > 0) {
    window.SelectBoardEntry(0);
  }
}

void GoButtonClick(board::TBoardLibrary& board, TWindowPanes& window, bool differential) {
  window.SetStopEnabled(true);
  const int32_t index = window.BoardIndex();
  acquisition::SetUpBoard(board, index, differential);
  window.SetPolling(true);
  window.SetGoEnabled(false);
}

void StopButtonClick(TWindowPanes& window) {
  window.SetGoEnabled(true);
  window.SetPolling(false);
  window.SetStopEnabled(false);
}

void DifferentialCheckClick(board::TBoardLibrary& board, TWindowPanes& window, bool& differential) {
  differential = window.Differential();
  if (window.Polling()) {
    board.ADC_SetDifferential(window.BoardIndex(), acquisition::DifferentialArgument(differential));
  }
}

}  // namespace app

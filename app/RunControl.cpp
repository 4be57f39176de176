/*
 * Builds the board list and starts and stops polling, all through TFormView and the board library
 * so that neither touches a widget directly. FillBoardList lists at most MaxBoardEntries boards
 * and logs how many were left out. StartPolling sets up the selected board before it starts the
 * tick. SendDifferential stores the check box state and passes it to the board only while polling.
 */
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

void FillBoardList(board::TBoardLibrary& board, TFormView& form) {
  form.ClearBoardList();
  const int32_t highest = board.BRD_GetHighestBoardIndex();
  if (highest >= 0) {
    // For example, highest 300 gives last 255: entries 0 to 255 are listed and the log reads
    // "Boards 256 to 300 are not listed".
    const int32_t last = std::min(highest, MaxBoardEntries - 1);
    for (int32_t i = 0; i <= last; ++i) {
      form.AppendBoardEntry(BoardEntry(board, i));
    }
    if (highest > last) {
      form.AppendLog(UnlistedBoardsLine(highest));
    }
  }
  // A negative highest index leaves the list empty, so nothing is selected.
  if (form.BoardEntryCount() > 0) {
    form.SelectBoardEntry(0);
  }
}

void StartPolling(board::TBoardLibrary& board, TFormView& form, bool differential) {
  form.SetStopEnabled(true);
  const int32_t index = form.BoardIndex();
  acquisition::SetUpBoard(board, index, differential);
  // The tick starts only once SetUpBoard has returned.
  form.SetPolling(true);
  form.SetGoEnabled(false);
}

void StopPolling(TFormView& form) {
  form.SetGoEnabled(true);
  form.SetPolling(false);
  form.SetStopEnabled(false);
}

void SendDifferential(board::TBoardLibrary& board, TFormView& form, bool& differential) {
  differential = form.Differential();
  // While stopped, only the stored value changes; the next StartPolling passes it to the board.
  if (form.Polling()) {
    board.ADC_SetDifferential(form.BoardIndex(), acquisition::DifferentialArgument(differential));
  }
}

}  // namespace app

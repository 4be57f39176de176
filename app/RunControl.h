// The board list and the run control of the main window, written against
// TFormView so that plain unit tests run them with fakes.
#pragma once

#include <cstdint>
#include <string>

#include "BoardLibrary.h"
#include "BoardName.h"
#include "FormView.h"

namespace app {

using acquisition::BoardNameCapacity;

// A board library reporting an absurd highest index would otherwise keep the
// window from opening for minutes; boards past this many are not listed and a
// log line says so.
inline constexpr int32_t MaxBoardEntries = 256;

// "[index] name", the name read with BRD_GetNameA or an error text in its place.
std::string BoardEntry(board::TBoardLibrary& board, int32_t index);

// "Boards N to highest are not listed" for the log pane.
std::string UnlistedBoardsLine(int32_t highest);

// Fills the board list and selects its first entry.
void FillBoardList(board::TBoardLibrary& board, TFormView& form);

// Resets and configures the selected board, then starts the tick.
void StartPolling(board::TBoardLibrary& board, TFormView& form, bool differential);

// Stops the tick; the board is left as it is.
void StopPolling(TFormView& form);

// Takes over the check box state; a polled board gets it at once.
void SendDifferential(board::TBoardLibrary& board, TFormView& form, bool& differential);

}  // namespace app

// A board's name as the board list shows it, for the window and the check.
#pragma once

#include <cstdint>
#include <string>

#include "BoardLibrary.h"

namespace acquisition {

inline constexpr uint32_t BoardNameCapacity = 260;

// The name read with BRD_GetNameA, as UTF-8, or an error text in its place.
std::string BoardName(board::TBoardLibrary& library, int32_t index);

// The same, with the call's status: not 0 when the text is the error text.
struct TBoardName {
  std::string text;
  uint32_t status = 0;
};
TBoardName ReadBoardName(board::TBoardLibrary& library, int32_t index);

}  // namespace acquisition

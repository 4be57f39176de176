// A board's name as the board list shows it, for the window and the check.
#pragma once

#include <cstdint>
#include <string>

#include "BoardLibrary.h"

namespace acquisition {

inline constexpr uint32_t BoardNameCapacity = 260;

// The name read with BRD_GetNameA, as UTF-8, or an error text in its place.
std::string BoardName(board::TBoardLibrary& library, int32_t index);

}  // namespace acquisition

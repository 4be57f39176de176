// What Go sends to a board before its first cycle, for the window and the
// headless check alike.
#pragma once

#include <cstdint>

#include "BoardLibrary.h"

namespace acquisition {

// ADC_SetDifferential's argument for the check box state.
int32_t DifferentialArgument(bool differential);

// Reset, then the input mode, then the rate (clock 0, rate 0.0).
void SetUpBoard(board::TBoardLibrary& library, int64_t board, bool differential);

}  // namespace acquisition

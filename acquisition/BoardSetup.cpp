/*
 * Maps the check box to the library's differential constants and sends a board its start-up calls
 * in order.
 */
#include "BoardSetup.h"

namespace acquisition {

int32_t DifferentialArgument(bool differential) {
  return differential ? board::DifferentialOn : board::DifferentialOff;
}

void SetUpBoard(board::TBoardLibrary& library, int64_t board, bool differential) {
  library.BRD_Reset(board);
  library.ADC_SetDifferential(board, DifferentialArgument(differential));
  library.ADC_SetRate(board, 0, 0.0);
}

}  // namespace acquisition

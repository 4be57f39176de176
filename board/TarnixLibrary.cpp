#include "BoardLibrary.h"
#include "tarnix.h"

namespace board {

int32_t TTarnixLibrary::BRD_GetHighestBoardIndex() {
  return ::BRD_GetHighestBoardIndex();
}

uint32_t TTarnixLibrary::BRD_GetNameA(int64_t board, uint32_t capacity, char* name,
                                      uint32_t* length) {
  return ::BRD_GetNameA(board, capacity, name, length);
}

uint32_t TTarnixLibrary::BRD_Reset(int64_t board) {
  return ::BRD_Reset(board);
}

uint32_t TTarnixLibrary::ADC_SetDifferential(int64_t board, int32_t differential) {
  return ::ADC_SetDifferential(board, differential);
}

uint32_t TTarnixLibrary::ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  return ::ADC_SetRate(board, clock, rate);
}

uint32_t TTarnixLibrary::PIO_In32(int64_t board, uint32_t offset) {
  return ::PIO_In32(board, offset);
}

uint32_t TTarnixLibrary::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  return ::PIO_Out32(board, offset, value);
}

}  // namespace board

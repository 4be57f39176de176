/* Stands in for a maker's libtarnix.so registered as the package's board
 * library alternative: one board, which never answers (every read gives
 * 0xFFFFFFFF), and none of our own library's extra symbols. */
#include "tarnix.h"

int32_t BRD_GetHighestBoardIndex(void) {
  return 0;
}
uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  static const char text[] = "Stand-in board";
  if (board != 0) {
    return 1;
  }
  *length = sizeof text - 1;
  if (capacity < sizeof text) {
    return 1;
  }
  for (uint32_t i = 0; i < sizeof text; ++i) {
    name[i] = text[i];
  }
  return 0;
}
uint32_t BRD_Reset(int64_t board) {
  return board != 0;
}
uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
  (void)differential;
  return board != 0;
}
uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  (void)clock;
  (void)rate;
  return board != 0;
}
uint32_t PIO_In32(int64_t board, uint32_t offset) {
  (void)board;
  (void)offset;
  return 0xFFFFFFFFu;
}
uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  (void)offset;
  (void)value;
  return board != 0;
}

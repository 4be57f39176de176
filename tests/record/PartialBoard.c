/* A board library without PIO_Out32, which the recording library refuses. */
#include "tarnix.h" /* each definition checked against its declaration */

int32_t BRD_GetHighestBoardIndex(void) {
  return 0;
}
uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  (void)board, (void)capacity, (void)name, (void)length;
  return 0;
}
uint32_t BRD_Reset(int64_t board) {
  return (uint32_t)board;
}
uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
  return (uint32_t)(board + differential);
}
uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  return (uint32_t)board + clock + (uint32_t)rate;
}
uint32_t PIO_In32(int64_t board, uint32_t offset) {
  return (uint32_t)board + offset;
}

/* A board library whose BRD_Reset calls its own PIO_Out32 through the
 * dynamic symbol table, as a maker's library may: the recording library must
 * neither record that inner call as the program's nor wait for itself. */
#include "tarnix.h" /* each definition checked against its declaration */

__attribute__((visibility("default"))) uint32_t PIO_Out32(int64_t board, uint32_t offset,
                                                          uint32_t value) {
  return (uint32_t)board + offset + value - 0x40;
}
int32_t BRD_GetHighestBoardIndex(void) {
  return 0;
}
uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  (void)board, (void)capacity, (void)name, (void)length;
  return 2;
}
uint32_t BRD_Reset(int64_t board) {
  return PIO_Out32(board, 0x00, 0x40);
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

/*
 * Passes each board call to the wrapped library unchanged while recording around it. Every word
 * read from the FIFO data register is appended to words, and config keeps the last value read from
 * the config register. With a clock, writing the cycle start register stamps startNs, and each
 * later read stamps lastReadNs.
 */
#include "WordRecorder.h"

namespace cli {

int32_t TWordRecorder::BRD_GetHighestBoardIndex() {
  return library_.BRD_GetHighestBoardIndex();
}

uint32_t TWordRecorder::BRD_GetNameA(int64_t board, uint32_t capacity, char* name,
                                     uint32_t* length) {
  return library_.BRD_GetNameA(board, capacity, name, length);
}

uint32_t TWordRecorder::BRD_Reset(int64_t board) {
  return library_.BRD_Reset(board);
}

uint32_t TWordRecorder::ADC_SetDifferential(int64_t board, int32_t differential) {
  return library_.ADC_SetDifferential(board, differential);
}

uint32_t TWordRecorder::ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  return library_.ADC_SetRate(board, clock, rate);
}

uint32_t TWordRecorder::PIO_In32(int64_t board, uint32_t offset) {
  const uint32_t value = library_.PIO_In32(board, offset);
  if (offset == board::FifoDataRegister) {
    words.push_back(value);
  } else if (offset == board::ConfigRegister) {
    config = value;
  }
  // Reads are timed only with a clock and once startNs is non-negative.
  if (clock != nullptr && startNs >= 0) {
    lastReadNs = clock->NowNs();
  }
  return value;
}

uint32_t TWordRecorder::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  // The start is stamped before the write reaches the library, so the time includes the call
  // itself.
  if (clock != nullptr && offset == board::CycleStartRegister) {
    startNs = clock->NowNs();
  }
  return library_.PIO_Out32(board, offset, value);
}

}  // namespace cli

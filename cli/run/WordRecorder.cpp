/*
 * Wraps the board library. FIFO data reads are appended to words, configuration reads are kept in
 * config, and with a clock the cycle-start write and each later read are timed.
 */
#include "WordRecorder.h"

namespace cli {

uint32_t TWordRecorder::PIO_In32(int64_t board, uint32_t offset) {
  const uint32_t value = TForwardingLibrary::PIO_In32(board, offset);
  if (offset == board::FifoDataRegister) {
    words.push_back(value);
  } else if (offset == board::ConfigRegister) {
    config = value;
  }
  // Reads before the start write leave lastReadNs negative.
  if (clock != nullptr && startNs >= 0) {
    lastReadNs = clock->NowNs();
  }
  return value;
}

uint32_t TWordRecorder::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  if (clock != nullptr && offset == board::CycleStartRegister) {
    startNs = clock->NowNs();
  }
  return TForwardingLibrary::PIO_Out32(board, offset, value);
}

}  // namespace cli

// The board library as it is, with the FIFO words each cycle reads kept,
// for the data checks and the records.
#pragma once

#include <cstdint>
#include <vector>

#include "BoardLibrary.h"
#include "Clock.h"

namespace cli {

class TWordRecorder final : public board::TForwardingLibrary {
 public:
  explicit TWordRecorder(board::TBoardLibrary& library) : TForwardingLibrary(library) {}

  std::vector<uint32_t> words;  // cleared by the caller before each cycle
  uint32_t config = 0;          // the configuration register's last value read
  // With a clock: when the start write and the last read after it came;
  // negative until they do. Reset by the caller before each cycle.
  TClock* clock = nullptr;
  int64_t startNs = -1;
  int64_t lastReadNs = -1;

  // The two calls it looks at; the rest are forwarded as they are.
  uint32_t PIO_In32(int64_t board, uint32_t offset) override;
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override;
};

}  // namespace cli

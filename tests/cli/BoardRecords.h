// Board records for the tests of the check's records and for the report's
// sample page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "RunRecord.h"

namespace support {

inline cli::TBoardRecord Board(int32_t index, std::string name, int64_t cycles = 0) {
  cli::TBoardRecord board;
  board.index = index;
  board.name = std::move(name);
  board.cycles = cycles;
  return board;
}

// A board that could not be tested.
inline cli::TBoardRecord Failed(int32_t index, std::string error) {
  cli::TBoardRecord board = Board(index, "gone");
  board.error = std::move(error);
  return board;
}

}  // namespace support

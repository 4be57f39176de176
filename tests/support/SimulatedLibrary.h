// The simulator's board set or a replay, in process, behind the check's
// seam: the seven operations of any object that has them under the
// simulator's names (simulator::TSimulator, simulator::TReplay).
// Header-only: a target that includes it links the simulator part it wraps.
#pragma once

#include <cstdint>

#include "BoardLibrary.h"

namespace support {

template <typename TBoards>
class TSimulatedLibrary final : public board::TBoardLibrary {
 public:
  explicit TSimulatedLibrary(TBoards& boards) : boards_(boards) {}

  int32_t BRD_GetHighestBoardIndex() override { return boards_.GetHighestBoardIndex(); }
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override {
    return boards_.GetName(board, capacity, name, length);
  }
  uint32_t BRD_Reset(int64_t board) override { return boards_.Reset(board); }
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override {
    return boards_.SetDifferential(board, differential);
  }
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override {
    return boards_.SetRate(board, clock, rate);
  }
  uint32_t PIO_In32(int64_t board, uint32_t offset) override { return boards_.In32(board, offset); }
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override {
    return boards_.Out32(board, offset, value);
  }

 private:
  TBoards& boards_;
};

}  // namespace support

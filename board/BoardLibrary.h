// The C++ seam over the board library. The test cycle, the board list and the
// run control reach the board only through TBoardLibrary, so tests put fakes
// in its place; TTarnixLibrary forwards every call to libtarnix.so.
#pragma once

#include <cstdint>

namespace board {

// Register offsets, in bytes, as the test cycle uses them.
inline constexpr uint32_t CycleStartRegister = 0x00;
inline constexpr uint32_t FifoCountRegister = 0x28;
inline constexpr uint32_t FifoDataRegister = 0x30;
inline constexpr uint32_t ConfigRegister =
    0x38;  // read: configuration; write: converter 0 commands
inline constexpr uint32_t Converter1Register = 0x3C;

// Value written to CycleStartRegister at the start of every cycle.
inline constexpr uint32_t CycleStartValue = 0x00000040;

// Argument of ADC_SetDifferential.
inline constexpr int32_t DifferentialOn = -1;
inline constexpr int32_t DifferentialOff = 0;

class TBoardLibrary {
 public:
  virtual ~TBoardLibrary() = default;

  virtual int32_t BRD_GetHighestBoardIndex() = 0;
  virtual uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) = 0;
  virtual uint32_t BRD_Reset(int64_t board) = 0;
  virtual uint32_t ADC_SetDifferential(int64_t board, int32_t differential) = 0;
  virtual uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) = 0;
  virtual uint32_t PIO_In32(int64_t board, uint32_t offset) = 0;
  virtual uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) = 0;
};

// Forwards to the shared library the program was linked against.
class TTarnixLibrary final : public TBoardLibrary {
 public:
  int32_t BRD_GetHighestBoardIndex() override;
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override;
  uint32_t BRD_Reset(int64_t board) override;
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override;
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override;
  uint32_t PIO_In32(int64_t board, uint32_t offset) override;
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override;
};

}  // namespace board

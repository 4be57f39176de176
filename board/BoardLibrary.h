// The C++ seam over the board library. The test cycle, the board list and the
// run control reach the board only through TBoardLibrary, so tests put fakes
// in its place; TTarnixLibrary forwards every call to libtarnix.so.
#pragma once

#include <cstdint>

#include "TarnixOperations.h"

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

// One pure virtual member per operation of TarnixOperations.h, named and
// typed as the C function.
#define BOARD_PURE(result, name, operation, parameters, arguments) \
  virtual result name parameters = 0;
#define BOARD_OVERRIDE(result, name, operation, parameters, arguments) \
  result name parameters override;

class TBoardLibrary {
 public:
  virtual ~TBoardLibrary() = default;

  TARNIX_OPERATIONS(BOARD_PURE)
};

// Forwards to the shared library the program was linked against.
class TTarnixLibrary final : public TBoardLibrary {
 public:
  TARNIX_OPERATIONS(BOARD_OVERRIDE)
};

// Forwards every call to another library; a decorator overrides the calls it
// looks at and calls these for the rest.
class TForwardingLibrary : public TBoardLibrary {
 public:
  explicit TForwardingLibrary(TBoardLibrary& library) : library_(library) {}

#define BOARD_FORWARD(result, name, operation, parameters, arguments) \
  result name parameters override {                                   \
    return library_.name arguments;                                   \
  }
  TARNIX_OPERATIONS(BOARD_FORWARD)
#undef BOARD_FORWARD

 private:
  TBoardLibrary& library_;
};

}  // namespace board

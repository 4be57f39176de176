// What the simulated and the recording library's C entry points share: the
// answer when a call cannot be answered at all, the expansion of an
// operation's arguments after others, and each library's side of the one
// TarnixExt_Info (ExtInfo.cpp).
#pragma once

#include <cstdint>

#include "Board.h"
#include "Scenario.h"
#include "Simulator.h"

// "(board, offset)" as ", board, offset"; "()" as nothing.
#define SIMULATOR_UNPARENTHESIZED(...) __VA_OPT__(, ) __VA_ARGS__
#define SIMULATOR_AFTER(arguments) SIMULATOR_UNPARENTHESIZED arguments

namespace simulator {

// The answer when the library failed, so that no exception crosses the C
// boundary: no boards, an absent register, an internal error.
template <TOperation TOp>
constexpr auto FallbackAnswer() {
  if constexpr (TOp == TOperation::GetHighestBoardIndex) {
    return int32_t{-1};
  } else if constexpr (TOp == TOperation::In32) {
    return AbsentValue;
  } else {
    return StatusInternalError;
  }
}

// What TarnixExt_Info tells of a library once it is loaded; null for none.
struct TExtState {
  const char* setupError = nullptr;
  const char* targetKind = nullptr;
};

// Each library's own, defined beside its entry points.
struct TExtLibrary {
  const char* kind;     // "simulated" or "recording"
  const char* failure;  // the setup error when loading it threw
  TExtState (*load)();  // loads it if not yet done (may throw); its state
};
extern const TExtLibrary ExtLibrary;

}  // namespace simulator

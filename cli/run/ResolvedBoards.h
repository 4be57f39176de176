// The boards a run tests: the options' indices checked against what the
// board library reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "Options.h"

namespace cli {

// At most this many boards in one run: a library may report any highest
// index, and every board costs memory and a share of the interval.
inline constexpr int64_t MaxBoards = 1024;

// The boards the options name, in ascending order without repeats, or why
// they cannot be tested.
struct TResolvedBoards {
  std::vector<int32_t> boards;
  std::optional<std::string> error;
  // As the library reported it: the run asks once, so that a fault replay
  // holds the one call a replay of it makes.
  int32_t highest = -1;
};

// Asks the library only for its highest index.
TResolvedBoards ResolveBoards(board::TBoardLibrary& library, const TOptions& options);

}  // namespace cli

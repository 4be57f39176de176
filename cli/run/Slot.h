// What the station file says of one slot (board index): the board in it and
// the limits of its verdict, each limit unset where the file and the command
// line leave it to the run's options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// One field per option that judges a board (Station.cpp's table of limits
// reads them; CheckRun applies them).
struct TBoardLimits {
  std::optional<uint16_t> requireToggling;
  std::optional<int64_t> maxRepeats;
  std::optional<int64_t> maxCycleMs;       // 0: off
  std::optional<int64_t> maxFrozenCycles;  // 0: off
  std::optional<int64_t> minCycles;
  std::optional<bool> warningsFail;

  bool operator==(const TBoardLimits&) const = default;
};

struct TSlot {
  std::optional<std::string> serial;
  std::optional<std::string> part;
  std::optional<std::string> lot;
  TBoardLimits limits;
  int line = 0;  // the station file's line of the slot's table, for messages

  bool operator==(const TSlot&) const = default;
};

}  // namespace cli

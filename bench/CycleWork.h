// What the benchmarks know of a cycle: the waits it makes and the log lines
// a wrong-count cycle writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeBoard.h"
#include "InstantCounter.h"
#include "RecordingPanes.h"
#include "TestCycle.h"

namespace bench {

// Start, 16 commands, count, then one per word read (at most 32); a
// shortfall is not benchmarked.
inline int WaitsOfCycle(uint32_t count) {
  return 1 + 16 + 1 + static_cast<int>(std::min<uint32_t>(count, acquisition::MaxReadings));
}

// The 34 log lines of a cycle on an 8-channel board that counts 40 words,
// to append the very same text elsewhere.
inline std::vector<std::string> CycleLogLines() {
  support::TFakeBoard board;
  board.count = 40;
  support::TRecordingPanes recorder;
  support::TInstantCounter counter;
  acquisition::RunTestCycle(board, 0, 1, recorder, counter, U'.');
  return recorder.log;
}

}  // namespace bench

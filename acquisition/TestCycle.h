// One cycle of the FIFO depth test.
#pragma once

#include <cstdint>

#include "BoardLibrary.h"
#include "Counter.h"
#include "CyclePanes.h"

namespace acquisition {

inline constexpr int SampleBufferEntries = 8192;
inline constexpr int MaxReadings = 32;      // words read per cycle at most
inline constexpr int64_t CycleWaitUs = 30;  // every wait of a cycle

// The counter's frequency / 1e6, rounded to nearest, ties to even, exact for
// every 64-bit frequency.
int64_t TicksPerMicrosecond(int64_t frequency);

// The cycle's wait: it starts at one register access and is finished before
// the next, so the work in between runs inside it: the next access still
// comes no sooner than `us` microseconds after the last. Wrapping arithmetic: the
// counter may start anywhere in its 64-bit range.
class TMicroDelay {
 public:
  TMicroDelay(TCounter& counter, int64_t us, int64_t ticksPerMicrosecond)
      : counter_(counter),
        ticks_(static_cast<uint64_t>(us) * static_cast<uint64_t>(ticksPerMicrosecond)) {}

  void Start() { deadline_ = static_cast<uint64_t>(counter_.Read()) + ticks_; }
  // Busy-waits until the counter has passed the deadline.
  void Finish() {
    while (static_cast<int64_t>(static_cast<uint64_t>(counter_.Read()) - deadline_) < 0) {
    }
  }

 private:
  TCounter& counter_;
  const uint64_t ticks_;
  uint64_t deadline_ = 0;
};

// Busy-waits until the counter has passed us microseconds from now.
inline void MicroDelay(TCounter& counter, int64_t us, int64_t ticksPerMicrosecond) {
  TMicroDelay delay(counter, us, ticksPerMicrosecond);
  delay.Start();
  delay.Finish();
}

// The command word for one channel, from the configuration register's value.
uint32_t CommandWord(uint32_t config, uint32_t channel, int32_t rangeCode);
uint32_t ChannelsPerConverter(uint32_t config);

// What a cycle found: the count the FIFO reported against the commands written.
struct TCycleOutcome {
  uint32_t count = 0;
  uint32_t expected = 0;
  bool CountIsRight() const { return count == expected; }
};

// Runs one whole cycle of board `boardIndex` (-1 when none is selected) at
// range code `rangeCode`: commands, count check, readout, lines into the
// panes. Anything a seam throws ends the cycle there and propagates to the
// caller; lines already written stay in the panes.
TCycleOutcome RunTestCycle(board::TBoardLibrary& library, int32_t boardIndex, int32_t rangeCode,
                           TCyclePanes& panes, TCounter& counter, char32_t decimalSeparator);

}  // namespace acquisition

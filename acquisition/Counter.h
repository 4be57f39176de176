// The high-resolution counter the cycle's waits are timed with.
#pragma once

#include <cstdint>

namespace acquisition {

class TCounter {
 public:
  virtual ~TCounter() = default;
  virtual int64_t Frequency() = 0;  // ticks per second
  virtual int64_t Read() = 0;       // current reading, monotonic
};

// CLOCK_MONOTONIC in nanoseconds: the one clock of the cycle and the pacing.
int64_t MonotonicNowNs();

// The real counter: CLOCK_MONOTONIC in nanoseconds (frequency 1e9).
class TMonotonicCounter final : public TCounter {
 public:
  int64_t Frequency() override;
  int64_t Read() override;
};

}  // namespace acquisition

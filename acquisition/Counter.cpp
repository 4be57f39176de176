/*
 * Implements the counter on CLOCK_MONOTONIC in whole nanoseconds, so its frequency is fixed at a
 * billion ticks a second.
 */
#include "Counter.h"

#include <time.h>

namespace acquisition {

int64_t TMonotonicCounter::Frequency() {
  return 1'000'000'000;
}

int64_t TMonotonicCounter::Read() {
  return MonotonicNowNs();
}

int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace acquisition

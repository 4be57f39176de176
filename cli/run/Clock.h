// The run's two clocks: the monotonic one that paces the rounds and the
// wall clock for time stamps, and the stamps' text.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The pacing clock, in nanoseconds, and the wall clock for time stamps.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual int64_t NowNs() = 0;
  // May return early, when a signal arrives.
  virtual void SleepUntilNs(int64_t deadline) = 0;
  // Nanoseconds since the epoch, UTC.
  virtual int64_t UtcNs() = 0;
};

// CLOCK_MONOTONIC and an absolute clock_nanosleep; CLOCK_REALTIME.
class TMonotonicClock final : public TClock {
 public:
  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline) override;
  int64_t UtcNs() override;
};

inline constexpr int64_t NsPerSecond = 1'000'000'000;
inline constexpr int64_t NsPerMs = 1'000'000;

// A span of the clock's nanoseconds in seconds, as the records keep times.
inline double NsToSeconds(int64_t ns) {
  return static_cast<double>(ns) / NsPerSecond;
}

// RFC 3339 in UTC with milliseconds: "2026-12-16T05:36:20.123Z".
std::string UtcText(int64_t utcNs);

}  // namespace cli

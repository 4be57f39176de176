/*
 * Implements the pacing clock on CLOCK_MONOTONIC and the wall clock on CLOCK_REALTIME, and formats
 * wall-clock nanoseconds as UTC text with milliseconds.
 */
#include "Clock.h"

#include <time.h>

#include <cstdio>

#include "Counter.h"

namespace cli {

namespace {}  // namespace

int64_t TMonotonicClock::NowNs() {
  return acquisition::MonotonicNowNs();
}

void TMonotonicClock::SleepUntilNs(int64_t deadline) {
  timespec until{};
  // A deadline that is not negative splits into whole seconds and a remainder in 0..999999999, as
  // timespec needs.
  until.tv_sec = static_cast<time_t>(deadline / NsPerSecond);
  until.tv_nsec = static_cast<long>(deadline % NsPerSecond);
  // The result is ignored: a signal may end the sleep early, and the caller's loop reads the time
  // again.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

int64_t TMonotonicClock::UtcNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

std::string UtcText(int64_t utcNs) {
  // Floor division: a time before 1970 still gets a millisecond in 0..999.
  int64_t ms = utcNs / NsPerMs;
  // Example: a utcNs of -1 gives ms -1, then seconds -1 and milli 999, which prints as
  // 1969-12-31T23:59:59.999Z.
  if (utcNs % NsPerMs < 0) {
    --ms;
  }
  int64_t seconds = ms / 1000;
  int64_t milli = ms % 1000;
  if (milli < 0) {
    milli += 1000;
    --seconds;
  }
  const time_t whole = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&whole, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(milli));
  return text;
}

}  // namespace cli

// What the report's page, tables and plots share: the time buckets a board's
// cycles are kept in, and the words of the page.
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TestCycle.h"

namespace cli::html {

// Count minus expected gets a bar from -HistogramReach to +HistogramReach,
// and one each for anything below or above.
inline constexpr int64_t HistogramReach = acquisition::MaxReadings;
inline constexpr size_t HistogramBins = 2 * HistogramReach + 3;

// A time bucket of one board: its cycles, and of them the wrong ones.
struct TCycleBucket {
  int64_t cycles = 0;
  int64_t wrong = 0;
};

// A time bucket of one channel's volts.
struct TVoltsBucket {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  int64_t samples = 0;

  void Add(double volts) {
    min = std::min(min, volts);
    max = std::max(max, volts);
    sum += volts;
    ++samples;
  }
  void Merge(const TVoltsBucket& other) {
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    sum += other.sum;
    samples += other.samples;
  }
};

// What the plots show of one board, in the report's time buckets.
struct TBoardState {
  std::vector<TCycleBucket> cycles;
  std::vector<std::vector<TVoltsBucket>> channels;  // [channel][bucket], grown on first use
  std::array<int64_t, HistogramBins> histogram{};
};

// "1 cycle", "2 cycles".
inline std::string Cycles(int64_t n) {
  return fmt::format("{} {}", n, n == 1 ? "cycle" : "cycles");
}

}  // namespace cli::html

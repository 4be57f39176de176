// What the data checks keep of a board's words over a run: fixed in size per
// board and channel, however long the run. Filled by DataChecks.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

// The channels a right-count cycle can have: it reads at most 32 words.
inline constexpr size_t MaxDataChannels = 32;
inline constexpr size_t RangeCodes = 8;

// One channel: its position in a right-count cycle's words.
struct TChannelData {
  int64_t samples = 0;
  uint16_t first = 0;    // the first sample's bits 0-15
  uint16_t changed = 0;  // bits that differed from the first in some sample
  int16_t min = 0;       // in counts, valid once there are samples
  int16_t max = 0;
  int64_t saturated = 0;  // samples at 0x7FFF or 0x8000
  uint32_t last = 0;      // the whole word of the last right-count cycle
  int64_t repeat = 0;     // right-count cycles in a row that gave `last`
  int64_t longestRepeat = 0;
  int64_t rangeErrors = 0;

  // Sample bits that kept one value over the run.
  uint16_t StillBits() const { return samples == 0 ? 0 : static_cast<uint16_t>(~changed); }
};

// Each cycle's time from its start write to its last read: the largest, and
// a histogram of 32 buckets per octave of microseconds for the 99th
// percentile (within 1/32 of the value).
class TCycleTimes {
 public:
  static constexpr int Octaves = 40;  // up to 2^40 us, about 12 days
  static constexpr int PerOctave = 32;
  static constexpr size_t Buckets = PerOctave * Octaves;

  void Add(int64_t ns);
  int64_t Cycles() const { return cycles_; }
  int64_t MaxUs() const { return (maxNs_ + 500) / 1000; }
  // The upper edge of the bucket holding the 99th percentile, at most MaxUs().
  int64_t P99Us() const;

 private:
  static size_t BucketOf(int64_t us);
  static int64_t UpperEdgeUs(size_t bucket);

  std::array<int64_t, Buckets> counts_{};
  int64_t cycles_ = 0;
  int64_t maxNs_ = 0;
};

struct TBoardData {
  // The settings the verdicts are made with, the same on every board.
  int32_t rangeCode = 1;  // commanded
  uint16_t requireToggling = 0;
  std::optional<int64_t> maxRepeats;
  int64_t maxCycleNs = 0;       // a longer cycle stalled the board; 0: not judged
  int64_t maxFrozenCycles = 0;  // whole readouts alike past this freeze the board; 0: not judged
  int64_t minCycles = 0;        // right-count cycles before a channel's still bits count
  uint16_t warnStill = 0;       // still bits that warn when requireToggling is 0
  bool warningsFail = false;

  int64_t noAnswer = 0;                           // cycles whose config and count read 0xFFFFFFFF
  std::array<int64_t, RangeCodes> wrongRanges{};  // range-error words by the code they carried
  std::vector<TChannelData> channels;             // from the first right-count cycle on
  int64_t lastRightCycle = 0;                     // for the runs of repeated words
  TCycleTimes cycleTimes;
  // Whole cycles on the pacing clock: those over maxCycleNs, the longest of
  // them, those over half of it, and those during which the process itself
  // was stopped (SIGSTOP, SIGTSTP), which are not judged.
  int64_t stalls = 0;
  int64_t longestStallNs = 0;
  int64_t slowCycles = 0;
  int64_t pausedCycles = 0;
  // The whole readout: the last right-count cycle's words, how many
  // right-count cycles in a row gave them, the longest such run, and the
  // right-count cycles whose every word sat at a rail.
  std::vector<uint32_t> lastReadout;
  int64_t readoutRepeat = 0;
  int64_t longestReadoutRepeat = 0;
  int64_t railReadouts = 0;
};

}  // namespace cli

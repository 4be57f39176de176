// The check's own doubles, beside the shared ones of tests/support: a clock
// that only moves when told and an output that keeps what it gets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CheckRun.h"

namespace support {

class TManualClock final : public cli::TClock {
 public:
  int64_t now = 7'000'000'123;  // anywhere: the run counts from its own start
  std::vector<int64_t> sleeps;
  int64_t NowNs() override { return now; }
  void SleepUntilNs(int64_t deadline) override {
    sleeps.push_back(deadline);
    now = std::max(now, deadline);
  }
};

class TRecordingCheckOutput final : public cli::TOutput {
 public:
  std::vector<std::string> lines;
  std::vector<cli::TSummary> tallies;
  void Line(const std::string& line) override { lines.push_back(line); }
  void CycleDone(const cli::TSummary& soFar, int64_t) override { tallies.push_back(soFar); }
};

}  // namespace support

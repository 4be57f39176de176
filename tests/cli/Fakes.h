// Fakes of the run's seams: a board with scripted counts, a counter whose
// waits end at once, a clock that only moves when told, and an output that
// keeps what it gets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Counter.h"
#include "RecordingPanes.h"

namespace fakes {

class TFakeBoard final : public board::TBoardLibrary {
 public:
  int32_t highest = 1;
  uint32_t config = 0x800;       // 8 channels per converter: 16 words expected
  std::vector<uint32_t> counts;  // per cycle; the last one repeats; empty: 16
  std::function<void()> onCycleStart = [] {};
  // The setup calls and the cycles' start writes, in order.
  std::vector<std::string> calls;
  std::vector<int64_t> commandBoards;   // the board of every command write
  std::vector<uint32_t> commandRanges;  // the range field of every command write
  int cycles = 0;

  int32_t BRD_GetHighestBoardIndex() override { return highest; }
  uint32_t BRD_GetNameA(int64_t, uint32_t, char*, uint32_t* length) override {
    *length = 0;
    return 0;
  }
  uint32_t BRD_Reset(int64_t board) override {
    calls.push_back("BRD_Reset " + std::to_string(board));
    return 0;
  }
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override {
    calls.push_back("ADC_SetDifferential " + std::to_string(board) + " " +
                    std::to_string(differential));
    return 0;
  }
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override {
    calls.push_back("ADC_SetRate " + std::to_string(board) + " " + std::to_string(clock) + " " +
                    (rate == 0.0 ? "0.0" : "other"));
    return 0;
  }
  uint32_t PIO_In32(int64_t, uint32_t offset) override {
    if (offset == board::ConfigRegister) {
      return config;
    }
    if (offset == board::FifoCountRegister) {
      if (counts.empty()) {
        return 16;
      }
      return counts[std::min<size_t>(static_cast<size_t>(cycles) - 1, counts.size() - 1)];
    }
    return 0x00010000u | (reads_++ * 100);
  }
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override {
    if (offset == board::CycleStartRegister) {
      ++cycles;
      reads_ = 0;
      calls.push_back("start " + std::to_string(board));
      onCycleStart();
    } else {
      commandBoards.push_back(board);
      commandRanges.push_back((value >> 7) & 7);
    }
    return 0;
  }

 private:
  uint32_t reads_ = 0;
};

// Frequency 0: every busy-wait of the cycle ends at once.
class TFakeCounter final : public acquisition::TCounter {
 public:
  int64_t Frequency() override { return 0; }
  int64_t Read() override { return ++now_; }

 private:
  int64_t now_ = 0;
};

class TFakeClock final : public cli::TClock {
 public:
  int64_t now = 7'000'000'123;  // anywhere: the run counts from its own start
  std::vector<int64_t> sleeps;
  int64_t NowNs() override { return now; }
  void SleepUntilNs(int64_t deadline) override {
    sleeps.push_back(deadline);
    now = std::max(now, deadline);
  }
};

class TRecordingOutput final : public cli::TOutput {
 public:
  std::vector<std::string> lines;
  std::vector<cli::TSummary> tallies;
  void Line(const std::string& line) override { lines.push_back(line); }
  void CycleDone(const cli::TSummary& soFar, int64_t) override { tallies.push_back(soFar); }
};

// The window's two panes as the cycle fills them, to compare against.
using TRecordingPanes = support::TRecordingPanes;

}  // namespace fakes

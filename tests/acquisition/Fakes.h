// Recording fakes of the cycle's three seams. Board calls and counter reads
// go into one event log, so a test sees the waits between the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "Counter.h"
#include "RecordingPanes.h"

namespace fakes {

std::string Hex(uint32_t v);

class TEventLog {
 public:
  std::vector<std::string> events;
  void Add(std::string event) { events.push_back(std::move(event)); }
};

// A board whose registers answer from fixed values: the configuration, the
// count, and FIFO words made by `word` from the index of the read.
class TFakeBoard final : public board::TBoardLibrary {
 public:
  explicit TFakeBoard(TEventLog& log) : log_(log) {}

  uint32_t config = 0x800;
  uint32_t count = 16;
  std::function<uint32_t(uint32_t)> word = [](uint32_t i) { return 0x00010000u | (i * 100); };
  // The call number (from 1) that throws, 0 for none.
  int throwAtCall = 0;

  int32_t BRD_GetHighestBoardIndex() override;
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override;
  uint32_t BRD_Reset(int64_t board) override;
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override;
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override;
  uint32_t PIO_In32(int64_t board, uint32_t offset) override;
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override;

 private:
  void Call(std::string event);
  TEventLog& log_;
  int calls_ = 0;
  uint32_t reads_ = 0;
};

using TFakeWindow = testsupport::TRecordingPanes;

// A counter that advances by `step` ticks on every read. With a frequency
// below 500 kHz every wait ends at once, after exactly two reads.
class TFakeCounter final : public acquisition::TCounter {
 public:
  explicit TFakeCounter(TEventLog* log = nullptr) : log_(log) {}
  int64_t frequency = 0;
  int64_t now = 0;
  int64_t step = 1;
  int64_t reads = 0;
  int64_t Frequency() override { return frequency; }
  int64_t Read() override;

 private:
  TEventLog* log_;
};

}  // namespace fakes

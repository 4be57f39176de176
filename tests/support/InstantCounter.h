// The one counter double: it advances by `step` ticks on every read. At its
// default frequency of 0 every wait of the cycle ends at once, after exactly
// two reads.
#pragma once

#include <cstdint>

#include "Counter.h"
#include "FakeBoard.h"

namespace support {

class TInstantCounter final : public acquisition::TCounter {
 public:
  explicit TInstantCounter(TJournal* journal = nullptr) : journal_(journal) {}

  int64_t frequency = 0;
  int64_t now = 0;
  int64_t step = 1;
  int64_t reads = 0;

  int64_t Frequency() override { return frequency; }
  int64_t Read() override {
    ++reads;
    if (journal_ != nullptr) {
      journal_->push_back("tick");
    }
    // Wrapping: a test may start the counter anywhere in its range.
    now = static_cast<int64_t>(static_cast<uint64_t>(now) + static_cast<uint64_t>(step));
    return now;
  }

 private:
  TJournal* journal_;
};

}  // namespace support

// What the run loop tells a part of the run that follows its cycles and
// writes into the record as they go (the fault replays): the start, each
// board's cycle before and after, the end.
#pragma once

#include <cstddef>

#include "CycleReport.h"
#include "RunRecord.h"

namespace cli {

class TCycleHooks {
 public:
  virtual ~TCycleHooks() = default;
  // Before the boards' names are read.
  virtual void Start(TRunRecord& run) = 0;
  virtual void StartCycle(size_t position) = 0;
  // After the cycle is recorded.
  virtual void CycleDone(TRunRecord& run, const TCycleReport& cycle) = 0;
  virtual void RunEnded(TRunRecord& run) = 0;
};

}  // namespace cli

// Where the run's text and records go: the program's files and streams
// (RunOutput.h), the metrics (Metrics.h), a test's recorder.
#pragma once

#include <cstdint>
#include <string>

#include "CycleReport.h"
#include "RunRecord.h"

namespace cli {

class TOutput {
 public:
  virtual ~TOutput() = default;
  // The boards, their names and the start are known; no board is set up yet.
  virtual void RunStarted(const TRunRecord& run) = 0;
  // A printed line, with its time stamp and board prefix.
  virtual void Line(const std::string& line) = 0;
  // After every board's cycle, with the record so far and the time since the start.
  virtual void CycleDone(const TRunRecord& soFar, const TCycleReport& cycle, int64_t elapsedNs) = 0;
  // At least every WakeEveryNs while the run waits for its next round.
  virtual void Waiting(const TRunRecord& soFar, int64_t elapsedNs) = 0;
};

}  // namespace cli

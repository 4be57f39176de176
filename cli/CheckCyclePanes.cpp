/*
 * Prints a cycle's sample and log lines under the cycle's prefix, keeps the log lines, and does
 * not print a log line that repeats the sample printed just before it.
 */
#include "CheckCyclePanes.h"

#include <utility>

namespace cli {

void TCheckCyclePanes::AppendSample(const std::string& line) {
  if (options_.printSamples) {
    output_.Line(prefix_ + line);
    lastSample_ = line;
  }
}

void TCheckCyclePanes::AppendLog(const std::string& line) {
  cycleLog_.push_back(line);
  const bool copyOfLastSample = lastSample_ && *lastSample_ == line;
  lastSample_.reset();
  if (!copyOfLastSample) {
    output_.Line(prefix_ + line);
  }
}

void TCheckCyclePanes::StartCycle(std::string prefix) {
  prefix_ = std::move(prefix);
  cycleLog_.clear();
}

}  // namespace cli

// The check's acquisition::TCyclePanes: the cycle's panes as lines of output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CyclePanes.h"
#include "Options.h"
#include "Output.h"

namespace cli {

// The log pane is always printed, the sample pane with --samples.
class TCheckCyclePanes final : public acquisition::TCyclePanes {
 public:
  TCheckCyclePanes(const TOptions& options, TOutput& output) : options_(options), output_(output) {}

  void ClearSamples() override { lastSample_.reset(); }
  void AppendSample(const std::string& line) override;
  void AppendLog(const std::string& line) override;

  // Before each cycle: what every line of it starts with, and a fresh log.
  void StartCycle(std::string prefix);
  const std::vector<std::string>& CycleLog() const { return cycleLog_; }

  // After each cycle, `sinceStartNs` into the run: past --print-detail wrong
  // cycles, the line that says so at once, then one a minute of how many
  // were not printed; otherwise nothing.
  std::string UnprintedNote(int64_t sinceStartNs);
  // Wrong cycles whose lines were not printed, over the run.
  int64_t Unprinted() const { return unprinted_; }

 private:
  const TOptions& options_;
  TOutput& output_;
  std::string prefix_;
  std::vector<std::string> cycleLog_;
  // The sample line just printed: the cycle copies it to the log at once,
  // and with both panes on one stream it is printed once.
  std::optional<std::string> lastSample_;
  // --print-detail: the wrong cycles printed, those not, the ones not yet
  // told of, and the minute of the run of the last note; quiet_: this
  // cycle's lines are not printed.
  int64_t printed_ = 0;
  int64_t unprinted_ = 0;
  int64_t untold_ = 0;
  int64_t toldMinute_ = -1;
  bool quiet_ = false;
};

}  // namespace cli

// The run: the board check, what Go sends, and the paced cycles with their
// tally. The cycle itself is acquisition::RunTestCycle, unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BoardLibrary.h"
#include "Counter.h"
#include "CyclePanes.h"
#include "Options.h"

namespace cli {

struct TSummary {
  int64_t cycles = 0;
  int64_t wrongCount = 0;
  int64_t shortfalls = 0;  // count < expected
  int64_t excesses = 0;    // count > expected
  bool interrupted = false;

  bool operator==(const TSummary&) const = default;
};

// The pacing clock, in nanoseconds.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual int64_t NowNs() = 0;
  // May return early, when a signal arrives.
  virtual void SleepUntilNs(int64_t deadline) = 0;
};

// CLOCK_MONOTONIC and an absolute clock_nanosleep.
class TMonotonicClock final : public TClock {
 public:
  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline) override;
};

// Where the run's text goes.
class TOutput {
 public:
  virtual ~TOutput() = default;
  virtual void Line(const std::string& line) = 0;
  // After every cycle, with the tally so far and the time since the start.
  virtual void CycleDone(const TSummary& soFar, int64_t elapsedNs) = 0;
};

// The window values the cycle reads, taken from the options, and its panes
// as lines of output: the log pane always, the sample pane with --samples.
class TCheckPanes final : public acquisition::TCyclePanes {
 public:
  TCheckPanes(const TOptions& options, TOutput& output) : options_(options), output_(output) {}

  int32_t BoardIndex() const override { return options_.board; }
  int32_t RangeCode() const override { return options_.rangeCode; }

  void ClearSamples() override { lastSample_.reset(); }
  void AppendSample(const std::string& line) override;
  void AppendLog(const std::string& line) override;

 private:
  const TOptions& options_;
  TOutput& output_;
  // The sample line just printed: the cycle copies it to the log at once,
  // and with both panes on one stream it is printed once.
  std::optional<std::string> lastSample_;
};

// Why the board cannot be tested, or nothing when the library reports it.
std::optional<std::string> BoardIndexError(board::TBoardLibrary& library, int32_t board);

// What Go sends, then cycles until a limit of the options is reached or
// stopRequested() turns true. A cycle starts at once, then every interval
// from the start, skipping the boundaries a long cycle overran; a timed run
// starts no cycle at or after its end.
TSummary RunCheck(board::TBoardLibrary& library, acquisition::TCounter& counter, TClock& clock,
                  const TOptions& options, char32_t decimalSeparator, TOutput& output,
                  const std::function<bool()>& stopRequested);

}  // namespace cli

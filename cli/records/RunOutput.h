// The program's output of a run: lines to stdout, flushed after every cycle
// so a killed run keeps them; a progress line on stderr when that is a
// terminal, cleared before any other text so the two never share a line;
// the event log, written at the end of every cycle that has an event; the
// report, rewritten off the run thread; the JUnit file, started at the
// start and finished at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AtomicFile.h"
#include "Cadence.h"
#include "EventLog.h"
#include "Options.h"
#include "Output.h"
#include "ReportWriter.h"
#include "RunFiles.h"
#include "RunRecord.h"
#include "Streams.h"

namespace cli {

inline constexpr int64_t ProgressEveryNs = 250'000'000;
// The report is rewritten at least this often, so a killed run leaves one
// current to its last minute.
inline constexpr int64_t ReportEveryNs = 60'000'000'000;

class TRunOutput final : public TOutput {
 public:
  TRunOutput(TStreams& streams, const TOptions& options, bool progress)
      : streams_(streams), options_(options), progress_(progress) {}

  // Every file checked before the board library is first called: nothing,
  // or why the run cannot start.
  std::optional<std::string> Prepare();

  // Why a record could not be made at the start, before any board was set up.
  const std::optional<std::string>& StartError() const { return startError_; }

  void RunStarted(const TRunRecord& run) override;
  void Line(const std::string& line) override;
  void CycleDone(const TRunRecord& soFar, const TCycleReport& cycle, int64_t elapsedNs) override;
  void Waiting(const TRunRecord& soFar, int64_t elapsedNs) override;
  // The last of the records and the summary.
  void RunEnded(const TRunRecord& run);

 private:
  void ClearProgress();
  void Event(const std::string& lines);
  void RewriteReportWhenDue(const TRunRecord& soFar, int64_t elapsedNs);
  void TakeReportError();
  void Whole(const std::optional<std::string>& error);

  TStreams& streams_;
  const TOptions& options_;
  const bool progress_;
  bool shown_ = false;
  TCadence progressEvery_{ProgressEveryNs};
  TAppendFile events_;
  bool eventsFailed_ = false;
  std::optional<TWrongEvents> wrong_;
  std::unique_ptr<TReportWriter> report_;
  TCadence reportEvery_{ReportEveryNs};
  common::TPendingFile junit_;
  std::optional<std::string> startError_;
};

}  // namespace cli

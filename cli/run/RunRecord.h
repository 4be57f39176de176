// What a run found, board by board: the summary, the JUnit file and the
// report are all made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DataRecord.h"

namespace cli {

// Wrong cycles whose lines are kept per board, for the JUnit failure's body.
inline constexpr size_t KeptWrongCycles = 5;

struct TWrongCycle {
  int64_t cycle = 0;  // from 1, the board's own count
  double secondsSinceStart = 0;
  uint32_t count = 0;
  uint32_t expected = 0;
  std::vector<std::string> lines;  // what the log pane gets for the cycle
  std::string startUtc;            // UtcText of the cycle's start
};

// The fault replays of a board (FaultReplays.h): recordings of its failing
// cycles, each replaying alone.
struct TReplayFiles {
  int64_t written = 0;
  int64_t notKept = 0;  // failing cycles past the bound, or not kept whole
  int64_t lost = 0;     // files that could not be written
  // As written, in order: what the report links, the JUnit file attaches
  // and the history store keeps of a board's faults.
  std::vector<std::string> paths;
  int64_t lastCycle = 0;  // the board's cycle the last file is of
};

struct TBoardRecord {
  int32_t index = 0;
  std::string name;                  // UTF-8; may hold any character a board library returns
  uint32_t nameStatus = 0;           // BRD_GetNameA's; not 0: `name` is the error text
  std::optional<std::string> error;  // why the board could not be tested
  int64_t cycles = 0;
  int64_t wrongCount = 0;
  int64_t shortfalls = 0;  // count < expected
  int64_t excesses = 0;    // count > expected
  int64_t rangeErrors = 0;
  double seconds = 0;                   // time spent in this board's cycles
  std::vector<TWrongCycle> firstWrong;  // the first KeptWrongCycles wrong cycles
  TBoardData data;                      // the data checks' state and findings: DataChecks.h
  TReplayFiles replays;
  // The board in the slot, as the station file names it; none without one.
  std::optional<std::string> serial;
  std::optional<std::string> part;
  std::optional<std::string> lot;
};

// What ended a run; Running while it goes on. Signal and WriteError stop it
// before its limits.
enum class TEndReason { Running, Cycles, Duration, Signal, WriteError };

// "cycles", "duration", "signal", "write error"; empty while running: the
// word every record writes.
std::string_view EndReasonWord(TEndReason reason);
// The word back; Running for one that is none of them.
TEndReason EndReasonFromWord(std::string_view word);

// A signal or a write error ended the run before its limits.
inline bool Stopped(TEndReason reason) {
  return reason == TEndReason::Signal || reason == TEndReason::WriteError;
}

struct TRunRecord {
  std::string version;
  std::string libraryPath;  // the board library actually loaded
  // "simulated", "recording" (of libraryTarget's kind) or "maker": what
  // board/LibraryInfo.h learned of it.
  std::string libraryKind = "maker";
  std::string libraryTarget;
  std::string host;
  int32_t rangeCode = 1;
  std::string rangeLabel;  // UTF-8, as the window's range group shows it
  bool differential = false;
  int64_t intervalMs = 100;
  std::string startUtc;  // RFC 3339 with milliseconds: 2026-12-16T05:36:20.123Z
  std::string endUtc;    // empty while the run goes on
  double durationSeconds = 0;
  TEndReason endReason = TEndReason::Running;
  // The limits the run was given; a run stopped before them did not do
  // what was planned.
  std::optional<int64_t> plannedCycles;
  std::optional<int64_t> plannedDurationMs;
  int stopSignal = 0;  // the signal that ended it, with TEndReason::Signal
  int64_t skippedBoundaries = 0;
  int64_t unprintedCycles = 0;       // wrong cycles whose readings --print-detail kept off stdout
  std::vector<TBoardRecord> boards;  // in the order they are tested
  std::string faultReplaysDir;       // --fault-replays; empty: none kept
  // From the station file (Station.h); none without one, and every record
  // is then as it was before station files.
  std::optional<std::string> station;
  std::optional<std::string> operatorName;
  // The history's (--history): the run's UUID and a line the summary adds
  // when the run could not reach the store at the end.
  std::string runId;
  std::optional<std::string> historyNote;
};

// "simulated", "maker", "recording of simulated": the kind as records say it.
inline std::string LibraryKindText(const TRunRecord& run) {
  return run.libraryKind == "recording" && !run.libraryTarget.empty()
             ? "recording of " + run.libraryTarget
             : run.libraryKind;
}

// The planned duration in whole seconds, as it was given; none without one.
inline std::optional<int64_t> PlannedSeconds(const TRunRecord& run) {
  return run.plannedDurationMs ? std::optional(*run.plannedDurationMs / 1000) : std::nullopt;
}

}  // namespace cli

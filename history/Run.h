// One run as the history keeps it, and each board of it: plain values, so
// the store needs nothing of the check (the check's adapter fills them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace history {

struct TBoardRun {
  int32_t slot = 0;
  std::optional<std::string> serial;
  std::optional<std::string> part;
  std::optional<std::string> lot;
  std::string name;
  // PASS, WARN, FAIL, STOPPED, UNTESTED (ERROR in older stores); none while running.
  std::optional<std::string> verdict;
  int64_t cycles = 0;
  int64_t wrongCycles = 0;
  int64_t shortfalls = 0;
  int64_t excesses = 0;
  int64_t rangeErrors = 0;
  std::vector<std::string> faults;        // the record's fault kind names: count, range, ...
  std::vector<std::string> faultReplays;  // the paths of the board's fault replay files
  std::optional<std::string> firstFaultUtc;
  std::optional<double> firstFaultSeconds;  // from the run's first round
  int64_t cycleMaxUs = 0;
  int64_t cycleP99Us = 0;
  double seconds = 0;  // in its cycles

  bool operator==(const TBoardRun&) const = default;
};

struct TRun {
  std::string id;  // UUID
  std::string station;
  std::optional<std::string> operatorName;
  std::string host;
  int64_t pid = 0;
  std::string startUtc;
  std::optional<std::string> endUtc;
  std::optional<int64_t> plannedCycles;
  std::optional<int64_t> plannedSeconds;
  std::optional<double> runSeconds;
  std::optional<std::string> endReason;  // cycles, duration, signal, write error
  std::string status = "running";        // running, completed, killed
  std::optional<int> exitStatus;
  std::string commandLine;
  std::string version;
  // Where the run's report and event log were (absolute), or none.
  std::optional<std::string> reportPath;
  std::optional<std::string> eventsPath;
  std::vector<TBoardRun> boards;

  bool operator==(const TRun&) const = default;
};

// A new run id: a random (version 4) UUID.
std::string NewRunId();

}  // namespace history

// What fifo-depth-history reads from a store: per serial, one serial's
// runs, per lot, the Pareto of failures; each with the same filters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"

namespace history {

struct TFilter {
  std::optional<std::string> since;  // runs started at or after this UTC time (RFC 3339 prefix)
  std::optional<std::string> station;
  std::optional<std::string> lot;

  bool Any() const { return since || station || lot; }
};

// The verdict words as the check gives them (the history stores them and
// never recomputes one), in every query's "passed" and "failed": WARN
// passed; FAIL failed, and ERROR, an older store's word for a board that
// never answered. UNTESTED (no cycles) and a killed run's are neither.
inline constexpr const char* PassedVerdicts = "('PASS', 'WARN')";
inline constexpr const char* FailedVerdicts = "('FAIL', 'ERROR')";

struct TBoardLine {
  std::string serial;
  int64_t runs = 0;
  double hours = 0;  // board-hours under test
  std::string lastVerdict;
  int64_t failures = 0;
  std::string firstSeen;
  std::string lastSeen;
  std::vector<std::string> stations;
};
std::vector<TBoardLine> Boards(TDatabase& db, const TFilter& filter);
// The same, one line at a time in the order of serials: a store of any size
// in bounded memory.
void EachBoard(TDatabase& db, const TFilter& filter,
               const std::function<void(const TBoardLine&)>& each);

struct TBoardRunLine {
  std::string runId;
  std::string startUtc;
  std::string verdict;  // the board's, or the run's status (RUNNING, KILLED)
  std::string station;
  int32_t slot = 0;
  std::string lot;
  std::vector<std::string> faults;
  int64_t cycles = 0;
  int64_t wrongCycles = 0;
  int64_t shortfalls = 0;
  int64_t excesses = 0;
  int64_t rangeErrors = 0;
  std::string firstFaultUtc;  // empty: none
  double runSeconds = 0;      // the run's duration (so far, while it runs)
  std::vector<std::string> faultReplays;
  std::string reportPath;  // empty: none kept
  std::string eventsPath;
};
// Every run of the serial, oldest first, with why it failed.
std::vector<TBoardRunLine> BoardRuns(TDatabase& db, const std::string& serial,
                                     const TFilter& filter);

struct TLotLine {
  std::string lot;
  int64_t boards = 0;
  int64_t everFailed = 0;
  int64_t passedLast = 0;   // boards whose last completed run passed
  int64_t passedFirst = 0;  // boards whose first completed run passed
  double Yield() const {
    return boards > 0 ? static_cast<double>(passedLast) / static_cast<double>(boards) : 0;
  }
  double FirstRunYield() const {
    return boards > 0 ? static_cast<double>(passedFirst) / static_cast<double>(boards) : 0;
  }
};
std::vector<TLotLine> Lots(TDatabase& db, const TFilter& filter);

// A slot that failed this many different serials is the station's fault,
// most likely, not the boards'.
inline constexpr int64_t SuspectSerials = 3;

struct TCount {
  std::string name;
  int64_t failures = 0;
};
struct TSlotCount {
  std::string station;
  int32_t slot = 0;
  int64_t failures = 0;
  int64_t serials = 0;  // different serials that failed in it
  bool Suspect() const { return serials >= SuspectSerials; }
};
struct TPareto {
  std::vector<TCount> kinds;
  std::vector<TSlotCount> slots;
  std::vector<TCount> stations;
};
TPareto Pareto(TDatabase& db, const TFilter& filter);

// Every slot each station ran a board in, with its failure rate.
struct TSlotRate {
  TSlotCount failed;  // the slot, its failed runs and the serials that failed
  int64_t runs = 0;   // board runs in it
  double Rate() const {
    return runs > 0 ? static_cast<double>(failed.failures) / static_cast<double>(runs) : 0;
  }
};
std::vector<TSlotRate> SlotRates(TDatabase& db, const TFilter& filter);

// Yield over time: per lot and UTC day, boards run and boards passed.
struct TYieldPoint {
  std::string lot;
  std::string day;
  int64_t boards = 0;
  int64_t passed = 0;
};
std::vector<TYieldPoint> YieldByDay(TDatabase& db, const TFilter& filter);

}  // namespace history

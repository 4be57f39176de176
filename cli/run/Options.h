// The command line: GNU-style options into one struct, errors as messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RangeTable.h"

namespace cli {

inline constexpr const char* ProgramName = "fifo-depth-check";
inline constexpr const char* BugReportAddress = "https://fifo-depth.example.org/issues";

inline constexpr int64_t DefaultIntervalMs = 100;
inline constexpr int64_t MaxIntervalMs = 3'600'000;           // one hour
inline constexpr int64_t MaxDurationMs = 8760LL * 3'600'000;  // one year
// Wrong cycles of one board the event log holds whole, by default: a board
// wrong every cycle must not fill a station's disk.
inline constexpr int64_t DefaultEventsDetail = 1000;
// Cycles a fault replay keeps before the failing one, at most: memory per board.
inline constexpr int64_t MaxFaultReplayCycles = 1000;
// The same bound on the wrong cycles' readings printed on standard output.
inline constexpr int64_t DefaultPrintDetail = 1000;
// A cycle longer than this is a stall: a board that stops answering for a
// while fails instead of passing with skipped boundaries.
inline constexpr int64_t DefaultMaxCycleMs = 1000;
inline constexpr int64_t MaxCycleLimitMs = 3'600'000;
// Right-count cycles whose whole readout may repeat before the board is
// frozen: a live input never gives one readout twice that often.
inline constexpr int64_t DefaultMaxFrozenCycles = 50;
// Right-count cycles before a channel's still bits are judged: a slow
// signal has not moved its lower bits in a few cycles.
inline constexpr int64_t DefaultMinCycles = 100;
inline constexpr int64_t MaxMinCycles = 1'000'000'000;

// A run of board indices, both ends included.
struct TBoardRange {
  int32_t first = 0;
  int32_t last = 0;

  bool operator==(const TBoardRange&) const = default;
};

struct TOptions {
  // The boards as given, every --board adding to them; `all` adds every
  // board the library reports. Without --board: board 0.
  std::vector<TBoardRange> boards = {
      {0, 0}
  };
  bool allBoards = false;
  int32_t rangeCode = acquisition::DefaultRangeCode;
  bool differential = false;
  // The run ends after this many cycles or once this much time has passed,
  // whichever comes first; with neither given, one cycle.
  std::optional<int64_t> cycles = std::nullopt;
  std::optional<int64_t> durationMs = std::nullopt;
  int64_t intervalMs = DefaultIntervalMs;
  bool printSamples = false;
  bool json = false;
  bool progress = true;
  bool timestamps = false;
  std::string eventsPath = "";                 // JSON Lines; empty: none
  int64_t eventsDetail = DefaultEventsDetail;  // 0: every wrong cycle whole
  std::string junitPath = "";                  // empty: none
  std::string reportPath = "";                 // HTML; empty: none
  std::string metricsListen = "";              // ADDRESS:PORT of the /metrics endpoint; empty: none
  std::string metricsPath = "";                // node_exporter textfile; empty: none
  // Data checks: a channel on which a bit of this mask never changed fails
  // its board; so does one that gave one word in more than maxRepeats
  // right-count cycles in a row.
  uint16_t requireToggling = 0;
  std::optional<int64_t> maxRepeats = std::nullopt;
  // --fault-replays: a recording of each failing cycle and the cycles
  // before it, to this folder; empty: none. At most faultReplayFiles per board.
  std::string faultReplaysDir = "";
  int64_t faultReplayCycles = 10;
  int64_t faultReplayFiles = 20;
  std::string stationPath = "";   // TOML (Station.h); empty: none
  std::string historyDest = "";   // SQLite file or postgresql:// URL; empty: none
  std::string historySpool = "";  // where a run the server lost waits; empty: the default
  // The data checks at all: no option turns them off; the benchmark does,
  // to weigh them.
  bool checkData = true;
  int64_t maxCycleMs = DefaultMaxCycleMs;            // 0: off
  int64_t maxFrozenCycles = DefaultMaxFrozenCycles;  // 0: off
  int64_t minCycles = DefaultMinCycles;
  bool warningsFail = false;
  int64_t printDetail = DefaultPrintDetail;  // 0: every wrong cycle's readings
  // The kind of board library the run must have: "maker", "simulated", or
  // empty for any. Kept here so that a station file can set it too.
  std::string expectLibrary = "";

  bool operator==(const TOptions&) const = default;
};

enum class TAction { Run, Help, Version, UsageError };

struct TParsed {
  TAction action = TAction::Run;
  TOptions options;
  std::string error;  // with UsageError: the message, without the program name
  // The limits given on the command line, by option name ("max-repeats"):
  // they win over the station file's.
  std::vector<std::string> givenLimits;
};

// --max-cycle-time's value ("500ms", "1s", "2m", "off") into ms (0: off);
// the error without the program name.
std::optional<std::string> ParseCycleTime(const char* text, int64_t& ms);

// Uses getopt_long, so argv may be permuted.
TParsed ParseOptions(int argc, char* argv[]);

std::string HelpText();
std::string VersionText();

}  // namespace cli

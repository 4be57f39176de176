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
  std::string stationPath = "";   // TOML (Station.h); empty: none
  std::string historyDest = "";   // SQLite file or postgresql:// URL; empty: none
  std::string historySpool = "";  // where a run the server lost waits; empty: the default
  // The data checks at all: no option turns them off; the benchmark does,
  // to weigh them.
  bool checkData = true;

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

// Uses getopt_long, so argv may be permuted.
TParsed ParseOptions(int argc, char* argv[]);

std::string HelpText();
std::string VersionText();

}  // namespace cli

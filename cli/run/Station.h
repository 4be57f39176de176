// The station file (--station FILE, TOML): the station's name and operator,
// the board in each slot (serial, part, lot) and the limits of the verdict
// for the whole station and per slot. Read and checked whole before any
// board is touched; every error is "FILE:LINE: what is wrong".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DataRecord.h"
#include "Options.h"
#include "RunRecord.h"
#include "Slot.h"

namespace cli {

struct TStation {
  std::string name;  // the file's, or the host name
  std::optional<std::string> operatorName;
  std::optional<std::string> expectLibrary;  // "maker" or "simulated"; the command line's wins
  int expectLibraryLine = 0;                 // its line, for the refusal
  TBoardLimits limits;                       // the whole station's
  std::map<int32_t, TSlot> slots;            // by board index
};

struct TStationRead {
  TStation station;
  std::optional<std::string> error;  // "FILE:LINE: ..."
};

// Parses `text` as the file `path`; `host` is the name without one in the file.
TStationRead ParseStation(std::string_view path, std::string_view text, const std::string& host);
// Reads the file; a file that cannot be read is an error naming it.
TStationRead ReadStation(const std::string& path, const std::string& host);

// A slot the library does not report (above `highest`): "FILE:LINE: ...".
std::optional<std::string> StationSlotsError(const std::string& path, const TStation& station,
                                             int32_t highest);

// The station's limits put into `options` where the command line gave none,
// and each slot's limits without those the command line gave (it wins).
// `given`: TParsed's givenLimits.
std::map<int32_t, TSlot> ApplyStationLimits(const TStation& station, TOptions& options,
                                            const std::vector<std::string>& given);

// A slot's limits over the run's: what the board is judged by.
void ApplyLimits(const TBoardLimits& limits, TBoardData& data);

// The boards' records as a run starts them, in the order given: each
// board's index and, where the station file has its slot, its serial, part
// and lot. The one place a board gets its identity; every record, the
// history's running row included, reads it from the record.
std::vector<TBoardRecord> IdentifiedBoards(const std::vector<int32_t>& boards,
                                           const std::map<int32_t, TSlot>* slots);

// The option names of the limits, in the table's order ("require-toggling").
std::vector<std::string> LimitKeys();

}  // namespace cli

// The station's and the boards' identity in the records: nothing at all
// without a station file, so every record stays as it was.
#pragma once

#include <string>

#include "RunRecord.h"

namespace cli {

// True when the run has a station file.
bool HasStation(const TRunRecord& run);

// ` SN 2291-0042` after a board's name, or nothing.
std::string SerialText(const TBoardRecord& board);

// `,"slot":2,"serial":"2291-0042","part":null,"lot":"42"` for a board's
// JSON object, or nothing without a station.
std::string IdentityJson(const TRunRecord& run, const TBoardRecord& board);

// `,"station":"Rack A","operator":null` for the run's JSON, or nothing.
std::string StationJson(const TRunRecord& run);

}  // namespace cli

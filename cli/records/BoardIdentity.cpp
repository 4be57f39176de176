/*
 * Builds the station and board identity pieces of the text and JSON records. Each piece comes back
 * empty when the run has no station, so callers can append it without a check.
 */
#include "BoardIdentity.h"

#include <fmt/core.h>

#include "Markup.h"

namespace cli {

namespace {

// An absent value becomes the JSON literal null, never an empty string.
std::string JsonOrNull(const std::optional<std::string>& text) {
  return text ? common::JsonString(*text) : "null";
}

}  // namespace

bool HasStation(const TRunRecord& run) {
  return run.station.has_value();
}

std::string SerialText(const TBoardRecord& board) {
  return board.serial ? " SN " + *board.serial : "";
}

std::string IdentityJson(const TRunRecord& run, const TBoardRecord& board) {
  if (!HasStation(run)) {
    return "";
  }
  return fmt::format(R"(,"slot":{},"serial":{},"part":{},"lot":{})", board.index,
                     JsonOrNull(board.serial), JsonOrNull(board.part), JsonOrNull(board.lot));
}

std::string StationJson(const TRunRecord& run) {
  if (!HasStation(run)) {
    return "";
  }
  return fmt::format(R"(,"station":{},"operator":{})", common::JsonString(*run.station),
                     JsonOrNull(run.operatorName));
}

}  // namespace cli

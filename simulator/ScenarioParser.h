// Scenario files: the parser of their text and the bounded reading of the
// file itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Scenario.h"

namespace simulator {

struct TParseResult {
  std::optional<TScenario> scenario;
  std::string error;  // "<file>:<line>: <what>" when scenario is empty
};
TParseResult ParseScenario(std::string_view text, std::string_view fileName);

// Hand-written faults take a few kilobytes; the bound keeps the memory a
// scenario takes small whatever the path names.
inline constexpr size_t MaxScenarioBytes = size_t{4} << 20;

// Reads and parses a regular file of at most MaxScenarioBytes; anything else
// (missing, a directory, a device, a FIFO, too large) is an error naming it.
TParseResult LoadScenarioFile(const std::string& path);

}  // namespace simulator

// Scenario files: the parser of their text and the bounded reading of the
// file itself.
#pragma once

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
TParseResult LoadScenarioFile(const std::string& path);

}  // namespace simulator

// A scenario from its text, for tests: a mistake in the text fails the test.
#pragma once

#include <stdexcept>

#include "ScenarioParser.h"

namespace simulator {

inline TScenario Parsed(const char* text) {
  auto parsed = ParseScenario(text, "test.scn");
  if (!parsed.scenario) {
    throw std::runtime_error(parsed.error);
  }
  return *parsed.scenario;
}

}  // namespace simulator

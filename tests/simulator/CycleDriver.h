// Drives a simulated board the way the program's cycle does, without waits.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Simulator.h"

namespace simtest {

// The program's command word for one channel.
inline uint32_t Command(uint32_t config, uint32_t channel, uint32_t range) {
  const uint32_t base = (config | 0x00030000) & ~0x000073A0u;
  const uint32_t shift = (config & 0x800) != 0 ? 12 : 13;
  return base | (channel << shift) | (range << 7);
}

struct TCycleResult {
  uint32_t count = 0;
  std::vector<uint32_t> words;  // what the data register gave, `reads` of them
};

// One cycle: configuration, start write, all commands, count, then `reads`
// data reads (the count when negative).
inline TCycleResult RunCycle(tarnix_sim::TSimulator& sim, int64_t board, uint32_t range,
                             int reads = -1) {
  const uint32_t config = sim.In32(board, 0x38);
  const uint32_t channels = (config & 0x800) != 0 ? 8 : 4;
  sim.Out32(board, 0x00, 0x40);
  for (uint32_t reg : {0x38u, 0x3Cu}) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      sim.Out32(board, reg, Command(config, ch, range));
    }
  }
  TCycleResult result;
  result.count = sim.In32(board, 0x28);
  const uint32_t n = reads < 0 ? result.count : static_cast<uint32_t>(reads);
  for (uint32_t i = 0; i < n && i < 1000; ++i) {
    result.words.push_back(sim.In32(board, 0x30));
  }
  return result;
}

inline tarnix_sim::TScenario Parsed(const char* text) {
  auto parsed = tarnix_sim::ParseScenario(text, "test.scn");
  if (!parsed.scenario) {
    throw std::runtime_error(parsed.error);
  }
  return *parsed.scenario;
}

}  // namespace simtest

// Drives a simulated board the way the program's cycle does, without waits.
// The registers come from board/, the one definition the program uses, so a
// register the simulator models differently fails these tests.
#pragma once

#include <cstdint>
#include <vector>

#include "BoardLibrary.h"
#include "Parsed.h"
#include "Simulator.h"

namespace simulator {

// The program's command word for one channel. The acquisition core keeps its
// command bits private, so they are written out here as the program sends them.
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
inline TCycleResult RunCycle(TSimulator& sim, int64_t board, uint32_t range, int reads = -1) {
  const uint32_t config = sim.In32(board, board::ConfigRegister);
  const uint32_t channels = (config & 0x800) != 0 ? 8 : 4;
  sim.Out32(board, board::CycleStartRegister, board::CycleStartValue);
  for (uint32_t reg : {board::ConfigRegister, board::Converter1Register}) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      sim.Out32(board, reg, Command(config, ch, range));
    }
  }
  TCycleResult result;
  result.count = sim.In32(board, board::FifoCountRegister);
  const uint32_t n = reads < 0 ? result.count : static_cast<uint32_t>(reads);
  for (uint32_t i = 0; i < n && i < 1000; ++i) {
    result.words.push_back(sim.In32(board, board::FifoDataRegister));
  }
  return result;
}

}  // namespace simulator

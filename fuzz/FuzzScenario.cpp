// The scenario parser against any text, then the board set it describes
// driven through a few cycles.
//
// Properties: the parser never throws; an error is "fuzz.scn:<n>: <what>"
// with n a line of the text; a scenario keeps every value in its documented
// range (boards, highest index, names, depths, faults and their boards); the
// board set shown for an error is one absent board with a name of at most
// 255 bytes; the simulated boards never write a name past the capacity and
// always end it with a NUL inside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "ScenarioParser.h"
#include "Simulator.h"

namespace {

using fuzz::Check;
using namespace simulator;

constexpr std::string_view FileName = "fuzz.scn";

size_t Lines(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
         (text.empty() || text.back() == '\n' ? 0 : 1);
}

void CheckError(std::string_view text, const std::string& error) {
  const std::string prefix = std::string(FileName) + ":";
  Check(error.compare(0, prefix.size(), prefix) == 0, "error names the file: " + error);
  size_t i = prefix.size();
  uint64_t line = 0;
  while (i < error.size() && error[i] >= '0' && error[i] <= '9' && line < 1'000'000'000) {
    line = line * 10 + static_cast<uint64_t>(error[i++] - '0');
  }
  Check(line >= 1 && line <= Lines(text), "error names a line of the text: " + error);
  Check(error.compare(i, 2, ": ") == 0 && error.size() > i + 2, "error says what: " + error);

  const TScenario shown = ErrorScenario("Scenario error: " + error);
  Check(shown.boards.size() == 1 && shown.highest == 0 && shown.boards[0].absent,
        "one absent board for an error");
  Check(shown.boards[0].name.size() <= MaxNameBytes, "error name fits");
}

void CheckScenario(const TScenario& scenario) {
  const auto count = static_cast<int64_t>(scenario.boards.size());
  Check(count <= MaxBoards, "board count");
  Check(scenario.highest < count, "highest index below the board count");
  for (const TBoardSetup& board : scenario.boards) {
    Check(board.name.size() <= MaxNameBytes, "name length");
    Check(board.depth >= 1 && board.depth <= MaxDepth, "depth");
    Check(board.noiseVolts >= 0.0 && board.noiseVolts <= 100.0, "noise");
    for (const TAnalogInput& in : board.inputs) {
      Check(std::abs(in.signal.volts) <= 100.0 && in.signal.hertz >= 0.0 &&
                in.signal.hertz <= 1e6 && std::abs(in.signal.phaseDegrees) <= 360.0,
            "signal");
      Check(std::abs(in.offsetVolts) <= 100.0 && std::abs(in.gainPpm) <= 1e6 &&
                in.noiseSigmaVolts >= 0.0 && in.noiseSigmaVolts <= 100.0 &&
                std::abs(in.driftVoltsPerHour) <= 100.0 && std::abs(in.stepVolts) <= 100.0 &&
                in.stepSeconds >= 0.0 && in.stepSeconds <= 1e9,
            "imperfections");
      Check(in.coupling.input < InputsPerBoard && in.coupling.ratio >= 0.0 &&
                in.coupling.ratio <= 1.0,
            "crosstalk");
    }
  }
  for (const TFault& fault : scenario.faults) {
    Check(!fault.board || *fault.board < scenario.boards.size(), "fault board exists");
    Check(fault.schedule.period >= 1, "period");
    Check(fault.schedule.percent >= 0.0 && fault.schedule.percent <= 100.0, "percentage");
    switch (fault.kind) {
      case TFault::TKind::Shortfall:
      case TFault::TKind::Excess:
        Check(fault.value >= 1 && fault.value <= MaxDepth, "words");
        break;
      case TFault::TKind::Range:
        Check(fault.value <= 7, "range code");
        break;
      case TFault::TKind::Delay:
        Check(fault.value <= 10'000'000, "delay");
        break;
      default:
        break;
    }
  }
}

// A few cycles on the first boards, without the delays' waits.
void Drive(const TScenario& scenario) {
  uint64_t words = 0;
  for (const TBoardSetup& board : scenario.boards) {
    words += board.depth;
  }
  if (words > 4 * MaxDepth) {
    return;  // memory, not behaviour: every board's FIFO is allocated whole
  }
  TSimulator sim(scenario, [](uint32_t) {});
  const int32_t highest = sim.GetHighestBoardIndex();
  for (int64_t board = 0; board <= std::min(highest, 3); ++board) {
    char name[40];
    std::memset(name, 'Z', sizeof name);
    uint32_t length = 0;
    const uint32_t capacity = 32;
    const uint32_t status = sim.GetName(board, capacity, name, &length);
    Check(std::memchr(name, '\0', capacity) != nullptr, "name ends inside the capacity");
    Check(std::all_of(name + capacity, name + sizeof name, [](char c) { return c == 'Z'; }),
          "nothing written past the capacity");
    Check(status != 0 || length < capacity, "a whole name fits");
    for (int cycle = 0; cycle < 3; ++cycle) {
      const uint32_t config = sim.In32(board, 0x38);
      sim.Out32(board, 0x00, 0x40);
      for (uint32_t k = 0; k < 16; ++k) {
        sim.Out32(board, k < 8 ? 0x38 : 0x3C, (config & ~0x73A0u) | ((k % 8) << 12) | (1u << 7));
      }
      const uint32_t count = std::min<uint32_t>(sim.In32(board, 0x28), 100);
      for (uint32_t i = 0; i < count; ++i) {
        sim.In32(board, 0x30);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TParseResult parsed = ParseScenario(text, FileName);
  Check(parsed.scenario.has_value() == parsed.error.empty(), "a scenario or an error");
  if (!parsed.scenario) {
    CheckError(text, parsed.error);
    return 0;
  }
  CheckScenario(*parsed.scenario);
  Drive(*parsed.scenario);
  return 0;
}

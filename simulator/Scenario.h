// The simulated board set as data: boards and scheduled faults. Everything the
// library does differently from its defaults is described by one TScenario;
// ScenarioParser.h reads one from a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnixOperations.h"

namespace simulator {

inline constexpr uint32_t LayoutBit = 0x00000800;  // config bit 11: 8 channels per converter
inline constexpr uint32_t DefaultDepth = 64;       // FIFO words
inline constexpr uint32_t MaxDepth = 65536;
inline constexpr uint32_t MaxBoards = 64;
inline constexpr uint32_t MaxNameBytes = 255;  // fits the 260-byte buffer the program passes

// The seven operations of board/TarnixOperations.h, numbered in its order.
#define SIMULATOR_ENUMERATOR(result, name, operation, parameters, arguments) operation,
enum class TOperation : uint8_t { TARNIX_OPERATIONS(SIMULATOR_ENUMERATOR) };
#undef SIMULATOR_ENUMERATOR
// The C names, in traces, recordings and scenarios.
#define SIMULATOR_NAME(result, name, operation, parameters, arguments) #name,
inline constexpr auto OperationNames =
    std::to_array<std::string_view>({TARNIX_OPERATIONS(SIMULATOR_NAME)});
#undef SIMULATOR_NAME
inline constexpr size_t OperationCount = OperationNames.size();

// A 64-bit mixing step (SplitMix64's finaliser): the source of every
// pseudo-random number, so results depend only on their inputs.
constexpr uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A number in [0, 1) from the bits of x.
constexpr double UnitOf(uint64_t x) {
  return static_cast<double>(x >> 11) * 0x1.0p-53;
}

// Inputs per board: 8 per converter, two converters (the 4-channel layout
// uses 0-3 and 8-11).
inline constexpr uint32_t InputsPerBoard = 16;
// The board's sense of time: each cycle is one readout of the program's
// nominal 100 ms, so a run back to back covers an hour in 36000 cycles.
inline constexpr double SecondsPerCycle = 0.1;

// What is applied to an input; grounded is a DC level of 0 V.
struct TAppliedSignal {
  enum class TKind : uint8_t { Default, Dc, Sine, Square };
  TKind kind = TKind::Default;
  double volts = 0.0;  // Dc: the level; Sine, Square: the amplitude
  double hertz = 0.0;
  double phaseDegrees = 0.0;
};

// Crosstalk into an input from another one, as a ratio of volts.
struct TCoupling {
  enum class TSource : uint8_t { None, Previous, Input };
  TSource source = TSource::None;
  uint32_t input = 0;  // Input: the aggressor
  double ratio = 0.0;  // 10^(dB / 20)
};

// One input: its signal and the board's imperfections on it.
struct TAnalogInput {
  TAppliedSignal signal;
  double offsetVolts = 0.0;
  double gainPpm = 0.0;
  double noiseSigmaVolts = 0.0;  // Gaussian, from the seed
  double driftVoltsPerHour = 0.0;
  double stepVolts = 0.0;
  double stepSeconds = 0.0;  // the step is in force from this time on
  TCoupling coupling;
  std::optional<int32_t> missingCode;  // never delivered: the neighbour on its side instead
  std::optional<int32_t> stuckCode;    // delivered whatever the input
};

struct TBoardSetup {
  std::string name;  // Windows-1252 bytes
  uint32_t config = 0;
  uint32_t depth = DefaultDepth;
  double noiseVolts = 0.0;  // peak of the uniform noise added to every input
  uint32_t nameStatus = 0;  // non-zero: BRD_GetNameA fails with it
  bool absent = false;      // registers read 0xFFFFFFFF, writes are ignored
  std::array<TAnalogInput, InputsPerBoard> inputs{};
};

// Which cycles a fault is active in, counted per board: cycle 0 is the time
// before the board's first start write; cycle n begins with its n-th.
struct TSchedule {
  enum class TKind : uint8_t { At, From, Every, Random };
  TKind kind = TKind::At;
  uint64_t cycle = 0;    // At: the cycle; From, Every: the first cycle
  uint64_t period = 1;   // Every
  double percent = 0.0;  // Random: chance per cycle, cycles from 1
  uint64_t salt = 0;     // Random: keeps two random faults independent

  bool Active(uint64_t cycleNumber, uint64_t seed) const;
};

struct TFault {
  enum class TKind : uint8_t { Shortfall, Excess, Count, Stuck0, Stuck1, Range, Frozen, Delay };
  TKind kind = TKind::Shortfall;
  uint32_t value = 0;  // words, count value, bit mask, range code or microseconds
  std::array<bool, OperationCount> operations{};  // Delay: the operations it slows
  TSchedule schedule;
  std::optional<uint32_t> board;  // only this board; all when empty
};

// A recording the library answers from instead of the board model.
struct TReplaySource {
  std::string path;    // relative paths are the scenario file's folder's
  bool timed = false;  // each call takes as long as it took when recorded
};

struct TScenario {
  std::vector<TBoardSetup> boards;
  int32_t highest = 0;  // what BRD_GetHighestBoardIndex returns
  uint64_t seed = 1;    // noise and random faults
  std::vector<TFault> faults;
  std::optional<TReplaySource> replay;
};

// The boards the library simulates when no scenario is named.
TBoardSetup DefaultBoard(uint32_t index);
TScenario DefaultScenario();

// The set shown after a bad scenario: one absent board named by the message.
TScenario ErrorScenario(std::string_view message);

}  // namespace simulator

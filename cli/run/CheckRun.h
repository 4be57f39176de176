// The run: what Go sends to every board, then the paced cycles of every
// board with their record. The cycle itself is acquisition::RunTestCycle,
// unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "Clock.h"
#include "Counter.h"
#include "CycleHooks.h"
#include "Options.h"
#include "Output.h"
#include "RunRecord.h"
#include "Slot.h"

namespace cli {

// The longest sleep between rounds: a long interval still lets the output
// keep its files current.
inline constexpr int64_t WakeEveryNs = 1'000'000'000;

// What a run needs besides its record, output and stop.
struct TRunSetup {
  board::TBoardLibrary& library;
  acquisition::TCounter& counter;
  TClock& clock;
  const TOptions& options;
  std::vector<int32_t> boards;  // ResolveBoards's, in the order tested
  char32_t decimalSeparator = U'.';
  // With --fault-replays (FaultReplays.h); `library` is then its Library().
  TCycleHooks* replays = nullptr;
  // How often the process has been continued after a stop (SIGCONT) so
  // far: a cycle during which it changed was not the board's to judge.
  std::function<int64_t()> continued = nullptr;
  // The station file's slots (Station.h): each board's serial, part, lot and
  // limits; none: every board as the options say.
  const std::map<int32_t, TSlot>* stationSlots = nullptr;
};

enum class TStop { None, Signal, WriteError };

// "board 1: <Error 3758096401 from BRD_GetName> (status 0xE0000011)": a
// board whose name call failed, as the output names it at the start.
std::string NameFailureLine(const TBoardRecord& board);

// Fills `run` (its version, library path and host are the caller's): the
// boards' names, then output.RunStarted, then for each board what Go sends,
// then rounds of one cycle per board, one board after another, until a
// limit of the options is reached or stop() asks for an end, which is
// looked at before every board's cycle. A round starts at once, then every
// interval from the start, skipping (and counting) the boundaries a long
// round overran; a timed run starts no round at or after its end.
void RunCheck(TRunRecord& run, const TRunSetup& setup, TOutput& output,
              const std::function<TStop()>& stop);

}  // namespace cli

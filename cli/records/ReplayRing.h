// The board library as it is, with each tested board's recent calls kept in
// memory for a fault's replay: its set-up calls of the run and the calls of
// its last cycles, in a fixed ring of binary records per board. Text is made
// only when a recording is asked for, by the recording library's own
// formatter (simulator/Recording.h), so a kept call reads exactly as the
// recording library writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "BoardLibrary.h"
#include "Recording.h"

namespace cli {

// The most calls one cycle makes: the configuration read, the start write,
// 16 commands, the count and at most 32 words (acquisition/TestCycle.cpp);
// with room to spare.
inline constexpr size_t MaxCallsPerCycle = 64;
// Set-up calls kept per board (names, reset, differential, rate) and calls
// that name no board (the highest index); a few are made in a run.
inline constexpr size_t MaxSetUpCalls = 16;

class TReplayRing final : public board::TBoardLibrary {
 public:
  // cycles: how many cycles before the current one each board keeps.
  TReplayRing(board::TBoardLibrary& library, int64_t cycles);

  // The boards whose calls are kept, in the order tested; calls that name
  // another board are forwarded only. Allocates every ring once.
  void Track(std::span<const int32_t> boards);
  // The board at this position begins a cycle: its calls from here on are
  // the cycle's, and the oldest cycle of its ring is let go.
  void StartCycle(size_t position);

  // A recording that replays alone: the version line, the comment lines
  // given, the calls that named no board, the board's set-up calls, its
  // kept cycles and its current one, in the order they were made. Empty
  // when the current cycle was not kept whole.
  std::string Recording(size_t position, std::span<const std::string> comments) const;
  // Cycles of the board the next Recording holds, its current one included.
  int64_t KeptCycles(size_t position) const;

  // Bytes of call records allocated per tracked board.
  static size_t BytesPerBoard(int64_t cycles);

  int32_t BRD_GetHighestBoardIndex() override;
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override;
  uint32_t BRD_Reset(int64_t board) override;
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override;
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override;
  uint32_t PIO_In32(int64_t board, uint32_t offset) override;
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override;

 private:
  // One register call of a cycle: 32 bytes.
  struct TRingCall {
    int64_t us = 0;  // CLOCK_MONOTONIC when the call began, as the recording library takes it
    uint32_t took = 0;
    uint32_t argument = 0;  // offset
    uint32_t value = 0;     // PIO_Out32's value
    uint32_t result = 0;
    simulator::TOperation operation = simulator::TOperation::In32;
  };
  // cli/README.md states the memory per board from it.
  static_assert(sizeof(TRingCall) == 32);
  struct TSlot {
    size_t used = 0;
    bool whole = true;  // every call of the cycle is in it
  };
  struct TBoardRing {
    int32_t board = 0;
    std::vector<simulator::TCallRecord> setUp;
    bool setUpWhole = true;
    std::vector<TRingCall> calls;   // slots × MaxCallsPerCycle
    std::vector<TSlot> cycleSlots;  // cycles + 1
    int64_t begun = 0;              // cycles begun
  };

  TBoardRing* RingOf(int64_t board);
  // A call that names no board, or a board's before its first cycle or
  // inside one (where only registers fit).
  void Keep(const simulator::TCallRecord& call);
  // A register call, timed from beginNs to endNs.
  void KeepRegister(TBoardRing& ring, simulator::TOperation operation, int64_t beginNs,
                    int64_t endNs, uint32_t offset, uint32_t value, uint32_t result);

  board::TBoardLibrary& library_;
  size_t slots_;
  std::vector<simulator::TCallRecord> boardless_;
  std::vector<TBoardRing> rings_;
  std::unordered_map<int64_t, size_t> positions_;
  TBoardRing* current_ = nullptr;
};

}  // namespace cli

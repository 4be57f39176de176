/*
 * Wraps a board library, forwarding every call unchanged and recording the calls of tracked
 * boards. Track allocates each board's ring, and StartCycle marks where a board's cycle begins.
 * The BRD_ and ADC_ calls go through Keep, and the register calls go through KeepRegister into
 * fixed per-cycle slots. Recording later reads back a board's set-up calls and its newest whole
 * cycles as text through simulator::FormatCall. RingOf first checks current_, the ring of the last
 * StartCycle, before the map lookup. Track has to run before any cycle, since it clears every ring
 * and resets current_.
 */
#include "ReplayRing.h"

#include <time.h>

#include <algorithm>

namespace cli {

namespace {

using simulator::TCallRecord;
using simulator::TOperation;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// As the recording library times a call.
uint32_t TookUs(int64_t beginNs, int64_t endNs) {
  // Durations above UINT32_MAX microseconds, about 71 minutes, clamp instead of wrapping; 2,500 ns
  // gives 2 µs because integer division truncates.
  return static_cast<uint32_t>(std::min<int64_t>((endNs - beginNs) / 1000, UINT32_MAX));
}

TCallRecord Call(TOperation operation, int64_t beginNs, int64_t endNs, int64_t board) {
  TCallRecord call;
  call.operation = operation;
  // The begin time in whole microseconds, truncated.
  call.us = beginNs / 1000;
  call.took = TookUs(beginNs, endNs);
  call.board = board;
  return call;
}

}  // namespace

TReplayRing::TReplayRing(board::TBoardLibrary& library, int64_t cycles)
    : library_(library), slots_(static_cast<size_t>(std::max<int64_t>(cycles, 0)) + 1) {}

size_t TReplayRing::BytesPerBoard(int64_t cycles) {
  const auto slots = static_cast<size_t>(std::max<int64_t>(cycles, 0)) + 1;
  // With cycles 9 there are 10 slots: 10 × (64 × 32 + sizeof(TSlot)) bytes for the ring, plus 16
  // set-up records and the ring header.
  return slots * (MaxCallsPerCycle * sizeof(TRingCall) + sizeof(TSlot)) +
         MaxSetUpCalls * sizeof(TCallRecord) + sizeof(TBoardRing);
}

void TReplayRing::Track(std::span<const int32_t> boards) {
  // Everything from an earlier Track goes, current_ included, because resizing rings_ would leave
  // it pointing into the old storage.
  rings_.clear();
  positions_.clear();
  current_ = nullptr;
  rings_.resize(boards.size());
  for (size_t position = 0; position < boards.size(); ++position) {
    TBoardRing& ring = rings_[position];
    ring.board = boards[position];
    ring.setUp.reserve(MaxSetUpCalls);
    ring.calls.resize(slots_ * MaxCallsPerCycle);
    ring.cycleSlots.resize(slots_);
    // emplace keeps the first position when a board number repeats, so calls that name that board
    // go to the earlier ring.
    positions_.emplace(boards[position], position);
  }
}

void TReplayRing::StartCycle(size_t position) {
  // An out-of-range position clears current_, so register calls fall back to the map lookup.
  if (position >= rings_.size()) {
    current_ = nullptr;
    return;
  }
  TBoardRing& ring = rings_[position];
  ++ring.begun;
  // Cycle n, counting from 1, uses slot (n − 1) mod slots_; resetting the slot drops the cycle
  // slots_ before this one, so with 3 slots, cycle 4 reuses cycle 1's slot.
  ring.cycleSlots[static_cast<size_t>(ring.begun - 1) % slots_] = TSlot{};
  current_ = &ring;
}

TReplayRing::TBoardRing* TReplayRing::RingOf(int64_t board) {
  // When calls for another board interleave, current_ does not match and the map is consulted.
  if (current_ != nullptr && current_->board == board) {
    return current_;
  }
  const auto found = positions_.find(board);
  return found == positions_.end() ? nullptr : &rings_[found->second];
}

void TReplayRing::Keep(const TCallRecord& call) {
  // The highest-index query names no board, so it goes to boardless_, which every recording
  // includes; past MaxSetUpCalls further ones are dropped without marking anything.
  if (call.operation == TOperation::GetHighestBoardIndex) {
    if (boardless_.size() < MaxSetUpCalls) {
      boardless_.push_back(call);
    }
    return;
  }
  TBoardRing* ring = RingOf(call.board);
  if (ring == nullptr) {
    return;
  }
  // Before a board's first cycle every call counts as set-up; going past MaxSetUpCalls clears
  // setUpWhole, and KeptCycles then returns 0 for that board for the rest of the run.
  if (ring->begun == 0) {
    if (ring->setUp.size() < MaxSetUpCalls) {
      ring->setUp.push_back(call);
    } else {
      ring->setUpWhole = false;
    }
    return;
  }
  // A name or a rate inside a cycle: the cycle never makes one, and the
  // ring has no room for its bytes.
  ring->cycleSlots[static_cast<size_t>(ring->begun - 1) % slots_].whole = false;
}

void TReplayRing::KeepRegister(TBoardRing& ring, TOperation operation, int64_t beginNs,
                               int64_t endNs, uint32_t offset, uint32_t value, uint32_t result) {
  // Register calls before the first cycle become full records in setUp through Keep, under the
  // same limit.
  if (ring.begun == 0) {
    TCallRecord call = Call(operation, beginNs, endNs, ring.board);
    call.argument = offset;
    call.value = value;
    call.result = result;
    Keep(call);
    return;
  }
  const size_t index = static_cast<size_t>(ring.begun - 1) % slots_;
  TSlot& slot = ring.cycleSlots[index];
  // A cycle with more than MaxCallsPerCycle register calls loses the rest and is marked not whole,
  // so Recording will not replay it.
  if (slot.used == MaxCallsPerCycle) {
    slot.whole = false;
    return;
  }
  // Each slot owns a fixed block of MaxCallsPerCycle entries, starting at index ×
  // MaxCallsPerCycle.
  ring.calls[index * MaxCallsPerCycle + slot.used++] =
      TRingCall{beginNs / 1000, TookUs(beginNs, endNs), offset, value, result, operation};
}

int64_t TReplayRing::KeptCycles(size_t position) const {
  if (position >= rings_.size()) {
    return 0;
  }
  const TBoardRing& ring = rings_[position];
  // Without every set-up call a recording could not replay on its own, so none is offered.
  if (!ring.setUpWhole) {
    return 0;
  }
  int64_t kept = 0;
  // Counts back from the newest cycle while slots are whole, stopping at the first broken one, at
  // slots_, or at the number begun; with begun 5 and 3 slots, a whole newest pair and a broken
  // third give 2. A board that has begun no cycle gives 0.
  while (kept < ring.begun && static_cast<size_t>(kept) < slots_ &&
         ring.cycleSlots[static_cast<size_t>(ring.begun - 1 - kept) % slots_].whole) {
    ++kept;
  }
  // The current cycle first: without it there is nothing to replay.
  return ring.begun > 0 && kept == 0 ? 0 : kept;
}

std::string TReplayRing::Recording(size_t position, std::span<const std::string> comments) const {
  const int64_t kept = KeptCycles(position);
  // KeptCycles is also 0 for an out-of-range position, so rings_ is indexed only after this check.
  if (kept == 0) {
    return {};
  }
  const TBoardRing& ring = rings_[position];
  std::string text(simulator::RecordingVersionLine);
  text += '\n';
  for (const std::string& comment : comments) {
    text += "# " + comment + "\n";
  }
  for (const TCallRecord& call : boardless_) {
    text += simulator::FormatCall(call);
  }
  for (const TCallRecord& call : ring.setUp) {
    text += simulator::FormatCall(call);
  }
  // One record is reused for every ring entry: board stays fixed and each field a TRingCall holds
  // is overwritten, while the name and rate fields keep their defaults.
  TCallRecord call;
  call.board = ring.board;
  // Oldest kept cycle first, so calls come out in the order they were made; begun 7 with kept 3
  // replays cycles 5, 6 and 7.
  for (int64_t cycle = ring.begun - kept + 1; cycle <= ring.begun; ++cycle) {
    const size_t index = static_cast<size_t>(cycle - 1) % slots_;
    const TSlot& slot = ring.cycleSlots[index];
    for (size_t k = 0; k < slot.used; ++k) {
      const TRingCall& entry = ring.calls[index * MaxCallsPerCycle + k];
      call.operation = entry.operation;
      call.us = entry.us;
      call.took = entry.took;
      call.argument = entry.argument;
      call.value = entry.value;
      call.result = entry.result;
      text += simulator::FormatCall(call);
    }
  }
  return text;
}

int32_t TReplayRing::BRD_GetHighestBoardIndex() {
  const int64_t begin = MonotonicNs();
  const int32_t highest = library_.BRD_GetHighestBoardIndex();
  // Board 0 because the call names no board; Keep routes this call by its operation, not by board.
  TCallRecord call = Call(TOperation::GetHighestBoardIndex, begin, MonotonicNs(), 0);
  call.result = static_cast<uint32_t>(highest);
  Keep(call);
  return highest;
}

uint32_t TReplayRing::BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  const int64_t begin = MonotonicNs();
  const uint32_t status = library_.BRD_GetNameA(board, capacity, name, length);
  TCallRecord call = Call(TOperation::GetName, begin, MonotonicNs(), board);
  call.argument = capacity;
  call.result = status;
  // What the library stored, as the recording library reads it back.
  call.lengthNull = length == nullptr;
  call.length = length != nullptr ? *length : 0;
  call.nameNull = name == nullptr;
  if (name != nullptr) {
    // Reads up to capacity bytes or the first NUL, so a name that fills the buffer with no
    // terminator still has a bound.
    size_t n = 0;
    while (n < capacity && name[n] != '\0') {
      ++n;
    }
    call.name.assign(name, n);
  }
  Keep(call);
  return status;
}

uint32_t TReplayRing::BRD_Reset(int64_t board) {
  const int64_t begin = MonotonicNs();
  const uint32_t status = library_.BRD_Reset(board);
  TCallRecord call = Call(TOperation::Reset, begin, MonotonicNs(), board);
  call.result = status;
  Keep(call);
  return status;
}

uint32_t TReplayRing::ADC_SetDifferential(int64_t board, int32_t differential) {
  const int64_t begin = MonotonicNs();
  const uint32_t status = library_.ADC_SetDifferential(board, differential);
  TCallRecord call = Call(TOperation::SetDifferential, begin, MonotonicNs(), board);
  call.argument = static_cast<uint32_t>(differential);
  call.result = status;
  Keep(call);
  return status;
}

uint32_t TReplayRing::ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  const int64_t begin = MonotonicNs();
  const uint32_t status = library_.ADC_SetRate(board, clock, rate);
  TCallRecord call = Call(TOperation::SetRate, begin, MonotonicNs(), board);
  call.argument = clock;
  call.rate = rate;
  call.result = status;
  Keep(call);
  return status;
}

uint32_t TReplayRing::PIO_In32(int64_t board, uint32_t offset) {
  // Calls for untracked boards are forwarded without being timed.
  TBoardRing* ring = RingOf(board);
  if (ring == nullptr) {
    return library_.PIO_In32(board, offset);
  }
  const int64_t begin = MonotonicNs();
  const uint32_t value = library_.PIO_In32(board, offset);
  // In32 has no value argument, so 0 is stored there and the read value goes in result.
  KeepRegister(*ring, TOperation::In32, begin, MonotonicNs(), offset, 0, value);
  return value;
}

uint32_t TReplayRing::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  TBoardRing* ring = RingOf(board);
  if (ring == nullptr) {
    return library_.PIO_Out32(board, offset, value);
  }
  const int64_t begin = MonotonicNs();
  const uint32_t status = library_.PIO_Out32(board, offset, value);
  KeepRegister(*ring, TOperation::Out32, begin, MonotonicNs(), offset, value, status);
  return status;
}

}  // namespace cli

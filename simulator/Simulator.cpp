/*
 * Keeps one TBoard per scenario board and runs each of the seven operations through the same
 * steps. First it applies the delay faults that are active for that operation, board and cycle.
 * Then Board checks the index, and then the call goes to the board. A start-bit write to the start
 * register of a present board moves that board to its next cycle and gives it the faults FaultsFor
 * collects for that cycle. latest_ holds the highest cycle any board has begun, and it times calls
 * that have no valid board.
 */
#include "Simulator.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace simulator {

void BusyWaitMicroseconds(uint32_t us) {
  using TClock = std::chrono::steady_clock;
  const auto end = TClock::now() + std::chrono::microseconds(us);
  // Long delays sleep most of the way; the last millisecond spins for accuracy.
  if (us > 2000) {
    // Example: 5000 us sleeps until 1 ms before end and spins the rest. 2000 us or less spins the
    // whole time.
    std::this_thread::sleep_until(end - std::chrono::milliseconds(1));
  }
  while (TClock::now() < end) {
  }
}

TSimulator::TSimulator(TScenario scenario, TDelay delay)
    : scenario_(std::move(scenario)), delay_(std::move(delay)) {
  for (uint32_t i = 0; i < scenario_.boards.size(); ++i) {
    boards_.emplace_back(scenario_.boards[i], i, scenario_.seed);
    // Boards start at cycle 0 with the faults active then. A Random schedule is never active at
    // cycle 0.
    boards_.back().SetFaults(FaultsFor(i, 0));
  }
  for (const TFault& fault : scenario_.faults) {
    // Only delay faults are kept here, so Delay scans a short list on every call.
    if (fault.kind == TFault::TKind::Delay) {
      delays_.push_back(fault);
    }
  }
}

TBoard* TSimulator::Board(int64_t board) {
  // The index must lie within both the scenario's highest index and the built boards. With highest
  // 2 and four boards, index 3 gives null.
  if (board < 0 || board > scenario_.highest || board >= static_cast<int64_t>(boards_.size())) {
    return nullptr;
  }
  return &boards_[static_cast<size_t>(board)];
}

TCycleFaults TSimulator::FaultsFor(uint32_t board, uint64_t cycle) const {
  TCycleFaults faults;
  for (const TFault& fault : scenario_.faults) {
    // A fault with no board applies to every board.
    if ((fault.board && *fault.board != board) || !fault.schedule.Active(cycle, scenario_.seed)) {
      continue;
    }
    // Shortfall and excess add up and the stuck masks combine by OR. For count and range, the last
    // active fault in scenario order wins. Delay faults act only through Delay.
    switch (fault.kind) {
      case TFault::TKind::Shortfall:
        faults.shortfall += fault.value;
        break;
      case TFault::TKind::Excess:
        faults.excess += fault.value;
        break;
      case TFault::TKind::Count:
        faults.count = fault.value;
        break;
      case TFault::TKind::Stuck0:
        faults.stuck0 |= fault.value;
        break;
      case TFault::TKind::Stuck1:
        faults.stuck1 |= fault.value;
        break;
      case TFault::TKind::Range:
        faults.range = fault.value;
        break;
      case TFault::TKind::Frozen:
        faults.frozen = true;
        break;
      case TFault::TKind::Delay:
        break;
    }
  }
  return faults;
}

uint64_t TSimulator::Cycle(int64_t board) const {
  if (board < 0 || board > scenario_.highest || board >= static_cast<int64_t>(boards_.size())) {
    return latest_;
  }
  return boards_[static_cast<size_t>(board)].Cycle();
}

void TSimulator::Delay(TOperation operation, int64_t board, uint64_t cycle) {
  uint64_t us = 0;
  for (const TFault& fault : delays_) {
    // Board -1 from GetHighestBoardIndex matches only faults that name no board.
    const bool boardMatches = !fault.board || static_cast<int64_t>(*fault.board) == board;
    if (fault.operations[static_cast<size_t>(operation)] && boardMatches &&
        fault.schedule.Active(cycle, scenario_.seed)) {
      us += fault.value;
    }
  }
  if (us > 0) {
    // The summed microseconds are capped at UINT32_MAX before they reach the delay callback.
    delay_(static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX)));
  }
}

int32_t TSimulator::GetHighestBoardIndex() {
  Delay(TOperation::GetHighestBoardIndex, -1, latest_);
  return scenario_.highest;
}

uint32_t TSimulator::GetName(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  // The delay comes before the index check, so an invalid index is delayed too, timed by latest_.
  Delay(TOperation::GetName, board, Cycle(board));
  const TBoard* b = Board(board);
  uint32_t status = b == nullptr ? StatusInvalidBoard : b->Setup().nameStatus;
  const std::string empty;
  // On any status but OK, the reported name is empty.
  const std::string& text = status == StatusOk ? b->Setup().name : empty;
  if (length != nullptr) {
    *length = static_cast<uint32_t>(text.size());
  }
  if (name == nullptr || length == nullptr) {
    // An error status of the board takes precedence over a null pointer.
    return status == StatusOk ? StatusNullPointer : status;
  }
  if (capacity == 0) {
    // With capacity 0 nothing is written. An empty name still succeeds.
    return status == StatusOk && !text.empty() ? StatusBufferTooSmall : status;
  }
  // Whatever happens, what is written ends with a NUL inside the capacity.
  const size_t copied = std::min<size_t>(text.size(), capacity - 1);
  std::memcpy(name, text.data(), copied);
  name[copied] = '\0';
  // Example: name "AB" with capacity 2 writes "A" and a NUL and returns StatusBufferTooSmall.
  if (status == StatusOk && copied < text.size()) {
    status = StatusBufferTooSmall;
  }
  return status;
}

uint32_t TSimulator::Reset(int64_t board) {
  Delay(TOperation::Reset, board, Cycle(board));
  TBoard* b = Board(board);
  if (b == nullptr) {
    return StatusInvalidBoard;
  }
  b->Reset();
  return StatusOk;
}

uint32_t TSimulator::SetDifferential(int64_t board, int32_t differential) {
  Delay(TOperation::SetDifferential, board, Cycle(board));
  TBoard* b = Board(board);
  if (b == nullptr) {
    return StatusInvalidBoard;
  }
  // Any nonzero value turns differential mode on.
  b->SetDifferential(differential != 0);
  return StatusOk;
}

uint32_t TSimulator::SetRate(int64_t board, uint32_t /*clock*/, double /*rate*/) {
  // Conversions happen on command, so the clock has nothing to change.
  Delay(TOperation::SetRate, board, Cycle(board));
  return Board(board) == nullptr ? StatusInvalidBoard : StatusOk;
}

uint32_t TSimulator::In32(int64_t board, uint32_t offset) {
  Delay(TOperation::In32, board, Cycle(board));
  TBoard* b = Board(board);
  return b == nullptr ? AbsentValue : b->Read(offset);
}

uint32_t TSimulator::Out32(int64_t board, uint32_t offset, uint32_t value) {
  TBoard* b = Board(board);
  // A start write to a board marked absent is not a start and goes to Write like any other write.
  const bool start =
      b != nullptr && !b->Setup().absent && offset == StartRegister && (value & StartBit) != 0;
  // The start write is the first call of its cycle.
  const uint64_t cycle = Cycle(board) + (start ? 1 : 0);
  // Example: a board at cycle 4 has its start write delayed as cycle 5.
  Delay(TOperation::Out32, board, cycle);
  if (b == nullptr) {
    return StatusInvalidBoard;
  }
  if (start) {
    latest_ = std::max(latest_, cycle);
    b->StartCycle(cycle, FaultsFor(static_cast<uint32_t>(board), cycle));
  } else {
    b->Write(offset, value);
  }
  return StatusOk;
}

}  // namespace simulator

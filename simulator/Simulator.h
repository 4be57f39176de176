// The whole simulated board set behind the seven C operations: index checks,
// names, each board's cycle numbering and the scheduling of faults.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Board.h"
#include "Scenario.h"

namespace simulator {

// Statuses besides a scenario's own name-fails status.
inline constexpr uint32_t StatusOk = 0;
inline constexpr uint32_t StatusInvalidBoard = 1;
inline constexpr uint32_t StatusNullPointer = 2;
inline constexpr uint32_t StatusBufferTooSmall = 3;
inline constexpr uint32_t StatusInternalError = 4;

// Busy-waits for the given microseconds on the monotonic clock.
void BusyWaitMicroseconds(uint32_t us);

class TSimulator {
 public:
  using TDelay = std::function<void(uint32_t us)>;
  explicit TSimulator(TScenario scenario, TDelay delay = BusyWaitMicroseconds);

  // The seven operations of board/TarnixOperations.h.
  TARNIX_OPERATIONS(TARNIX_MEMBER)

  // The board's own cycle (its start writes so far); for an invalid index,
  // the latest cycle any board has begun, which board-less calls are timed by.
  uint64_t Cycle(int64_t board) const;
  // The board behind a valid index, null otherwise.
  TBoard* Board(int64_t board);
  TCycleFaults FaultsFor(uint32_t board, uint64_t cycle) const;

 private:
  void Delay(TOperation operation, int64_t board, uint64_t cycle);

  TScenario scenario_;
  TDelay delay_;
  std::vector<TBoard> boards_;
  std::vector<TFault> delays_;  // the delay faults, checked on every call
  uint64_t latest_ = 0;
};

}  // namespace simulator

// --fault-replays: when a board's cycle fails, its recent calls (ReplayRing.h)
// go to a recording of their own that replays the fault without the board.
// Bounded per board and run: the first ten faults, then one a minute, up to
// --fault-replay-files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "Cadence.h"
#include "CycleHooks.h"
#include "CycleReport.h"
#include "Options.h"
#include "ReplayRing.h"
#include "RunRecord.h"

namespace cli {

inline constexpr int64_t DefaultFaultReplayCycles = 10;
inline constexpr int64_t DefaultFaultReplayFiles = 20;
// Faults of a board written at once; after them at most one every minute.
inline constexpr int64_t FaultReplaysAtOnce = 10;
inline constexpr int64_t FaultReplayEveryNs = 60'000'000'000;

// Why DIR cannot take the files, checked before any board is touched.
std::optional<std::string> FaultReplayFolderError(const std::string& dir);

// "<station>-<slot>-<serial or board N>-<UTC time>-cycle<N>.rec", each part
// reduced to letters, digits, '.', '_' and '-'.
std::string FaultReplayName(const std::string& station, int32_t board,
                            const std::optional<std::string>& serial, int64_t utcNs, int64_t cycle);

// A replay file could not be written: the run goes on, its status is 3.
bool FaultReplaysLost(const TRunRecord& run);

class TFaultReplays final : public TCycleHooks {
 public:
  // Says a file that could not be written, once each.
  using TWarn = std::function<void(const std::string& message)>;

  // station: the name the files start with (the host name by default); a
  // board's serial comes from its record, as every record reads it.
  TFaultReplays(board::TBoardLibrary& library, const TOptions& options, std::string station,
                TWarn warn);

  // What the run calls instead of the library: every call goes through the ring.
  board::TBoardLibrary& Library() { return ring_; }

  // Before the boards' names are read.
  void Start(TRunRecord& run) override;
  void StartCycle(size_t position) override;
  // After the cycle is recorded: a file of it when it failed.
  void CycleDone(TRunRecord& run, const TCycleReport& cycle) override;
  // A board whose run-long finding (bits that never changed) no cycle
  // showed gets a file of its last cycles.
  void RunEnded(TRunRecord& run) override;

 private:
  struct TBoard {
    TCadence minute{FaultReplayEveryNs};
    std::vector<std::string> kinds;  // the data faults seen so far
    int64_t stalls = 0;              // the stalled cycles seen so far
    int64_t lastCycle = 0;
    int64_t lastUtcNs = 0;
    double lastSeconds = 0;
  };

  // The new faults of the cycle, as the header says them; empty: none.
  std::string Faults(TBoard& state, const TBoardRecord& record, const TCycleReport& cycle);
  bool Allowed(TBoard& state, const TReplayFiles& files, double seconds);
  std::string Write(TRunRecord& run, size_t position, int64_t cycle, int64_t utcNs,
                    const std::string& what);

  TReplayRing ring_;
  const TOptions& options_;
  std::string station_;
  TWarn warn_;
  std::vector<TBoard> boards_;
};

}  // namespace cli

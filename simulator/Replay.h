// Replay: the seven operations answered from a recording instead of the
// board model. Each call is checked against the recording's next call; the
// first difference is reported once. Answers come from the recording's own
// sequence of the same operation, board and register, so a program that
// strays still sees what that register delivered, in the recorded order.
// Past the end of a sequence its board's last recorded cycle repeats.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Recording.h"

namespace simulator {

// The wait of a timed replay: as long as the recorded call took, but a
// signal handled meanwhile (a stop asked for) ends it and every later wait
// of the process, whatever the recording says: a call recorded as taking an
// hour must not hold a stopping run.
void ReplayWaitMicroseconds(uint32_t us);

class TReplay {
 public:
  // Receives each report ("replay: ..."), for standard error and the trace.
  using TNote = std::function<void(const std::string& message)>;
  using TDelay = std::function<void(uint32_t us)>;

  // timed: every answer takes as long as the recorded call took.
  TReplay(TRecording recording, bool timed, TNote note, TDelay delay);

  // The seven operations of board/TarnixOperations.h.
  TARNIX_OPERATIONS(TARNIX_MEMBER)

  // The answer to a call the recording has no sequence for.
  static constexpr uint32_t UnknownValue = 0xFFFFFFFF;
  static constexpr uint32_t UnknownStatus = 1;  // as for an invalid board index

 private:
  struct TKey {
    TOperation operation;
    int64_t board;
    uint32_t offset;  // registers only
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& key) const;
  };
  struct TSequence {
    std::vector<uint32_t> calls;  // indices in the recording, in order
    size_t next = 0;
    size_t loopStart = 0;  // where the last cycle's part of it begins
  };

  static TKey KeyOf(const TCallRecord& call);
  // The recorded call that answers this one, after the check against the
  // recording's order; none when the recording has no such sequence.
  std::optional<size_t> Answer(const TCallRecord& call);
  void Check(const TCallRecord& call);

  TRecording recording_;
  bool timed_;
  TNote note_;
  TDelay delay_;
  std::unordered_map<TKey, TSequence, TKeyHash> sequences_;
  uint64_t calls_ = 0;  // calls made so far by the program
  size_t cursor_ = 0;   // the recorded call the next one should match
  bool diverged_ = false;
  bool ended_ = false;
};

}  // namespace simulator

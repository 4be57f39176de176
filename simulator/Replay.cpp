/*
 * Answers the board operations from a recorded run instead of a board model. The constructor
 * groups the recording's call indices into one sequence per operation, board and, for register
 * calls, offset. It also marks where each board's last recorded cycle begins. Each operation hands
 * a call record to Answer, which checks it against the recording's next call, takes the next index
 * of the matching sequence and waits as recorded when timed; the operation then returns what is
 * stored at that index.
 */
#include "Replay.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "Board.h"
#include "Simulator.h"

namespace simulator {

namespace {

// Compares bit patterns rather than using ==, so a recorded NaN rate matches a NaN passed again,
// while 0.0 and -0.0 count as different.
bool Same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
template <typename TValue>
bool Same(const TValue& a, const TValue& b) {
  return a == b;
}

// Every argument the recording keeps of the call (the table's fields).
#define REPLAY_SAME(kind, member, argument, what) &&Same(a.member, b.member)
// Expands to nothing, so recorded results and outputs are left out and only a call's arguments are
// compared.
#define REPLAY_NO_ANSWER(kind, what)
#define REPLAY_SAME_ARM(result, name, operation, parameters, arguments) \
  case TOperation::operation:                                           \
    return true TARNIX_RECORD_##name(REPLAY_SAME, REPLAY_NO_ANSWER);

bool SameArguments(const TCallRecord& a, const TCallRecord& b) {
  if (a.operation != b.operation) {
    return false;
  }
  switch (a.operation) { TARNIX_OPERATIONS(REPLAY_SAME_ARM) }
  return false;
}

#undef REPLAY_SAME_ARM
#undef REPLAY_NO_ANSWER
#undef REPLAY_SAME

}  // namespace

void ReplayWaitMicroseconds(uint32_t us) {
  // Latches the first interruption for the whole process: once a sleep is cut short by a handled
  // signal, every later call returns at once.
  static std::atomic<bool> interrupted{false};
  // Short waits spin for accuracy, and a signal's handler has run by their end.
  constexpr uint32_t SleptFromUs = 2000;
  if (interrupted.load(std::memory_order_relaxed)) {
    return;
  }
  if (us <= SleptFromUs) {
    BusyWaitMicroseconds(us);
    return;
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  // Absolute deadline: with tv_nsec at 999,000,000 and us at 5000, ns is 1,004,000,000, so one
  // second carries into tv_sec and tv_nsec becomes 4,000,000.
  const uint64_t ns = static_cast<uint64_t>(end.tv_nsec) + uint64_t{us} * 1000;
  end.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  end.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  // Not restarted after a handler (unlike std::this_thread::sleep_until).
  if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    // The return value is the error number itself, not -1 with errno; the absolute deadline is why
    // no remaining time is asked for.
    interrupted.store(true, std::memory_order_relaxed);
  }
}

// Lookups still compare whole keys with ==, so bits that overlap between the packed fields only
// cost collisions.
size_t TReplay::TKeyHash::operator()(const TKey& key) const {
  return static_cast<size_t>(Mix(static_cast<uint64_t>(key.board) ^ (uint64_t{key.offset} << 32) ^
                                 (static_cast<uint64_t>(key.operation) << 56)));
}

// Every Reset of board 2 falls into one sequence, while In32 of board 2 at two offsets gives two
// sequences; the highest-index query has no board and is keyed to board 0.
TReplay::TKey TReplay::KeyOf(const TCallRecord& call) {
  const bool registers = call.operation == TOperation::In32 || call.operation == TOperation::Out32;
  const int64_t board = call.operation == TOperation::GetHighestBoardIndex ? 0 : call.board;
  return TKey{call.operation, board, registers ? call.argument : 0};
}

TReplay::TReplay(TRecording recording, bool timed, TNote note, TDelay delay)
    : recording_(std::move(recording)),
      timed_(timed),
      note_(std::move(note)),
      delay_(std::move(delay)) {
  // Each board's last cycle begins with its last start write.
  std::map<int64_t, size_t> lastStart;
  // Indices are appended in recording order, so each sequence is sorted ascending, which
  // lower_bound below relies on.
  for (size_t i = 0; i < recording_.Size(); ++i) {
    const TCallRecord call = recording_.Call(i);
    if (call.operation == TOperation::Out32 && call.argument == StartRegister &&
        (call.value & StartBit) != 0) {
      lastStart[call.board] = i;
    }
    sequences_[KeyOf(call)].calls.push_back(static_cast<uint32_t>(i));
  }
  for (auto& [key, sequence] : sequences_) {
    const auto start = lastStart.find(key.board);
    // Every sequence got at least one index, so this cannot underflow; by default only its last
    // call repeats past the end.
    sequence.loopStart = sequence.calls.size() - 1;
    if (start != lastStart.end() && key.operation != TOperation::GetHighestBoardIndex) {
      // With calls at 3, 10 and 17 and the last start at 12, loopStart becomes 2, so 17 repeats;
      // with the start at 5 it becomes 1, and 10 and 17 alternate.
      const auto first =
          std::lower_bound(sequence.calls.begin(), sequence.calls.end(), start->second);
      if (first != sequence.calls.end()) {
        sequence.loopStart = static_cast<size_t>(first - sequence.calls.begin());
      }
    }
  }
}

void TReplay::Check(const TCallRecord& call) {
  // After the first difference the order is no longer checked, which keeps the report to one;
  // calls beyond the recording's length are not checked at all.
  if (diverged_ || cursor_ >= recording_.Size()) {
    return;
  }
  const TCallRecord recorded = recording_.Call(cursor_);
  if (SameArguments(call, recorded)) {
    ++cursor_;
    return;
  }
  diverged_ = true;
  note_("replay: call " + std::to_string(calls_) + " differs from the recording: " +
        DescribeCall(call) + " where line " + std::to_string(recording_.Line(cursor_)) + " has " +
        DescribeCall(recorded) + "; each register goes on with its own recorded sequence");
}

std::optional<size_t> TReplay::Answer(const TCallRecord& call) {
  ++calls_;
  Check(call);
  const auto found = sequences_.find(KeyOf(call));
  if (found == sequences_.end()) {
    return std::nullopt;
  }
  TSequence& sequence = found->second;
  if (sequence.next >= sequence.calls.size()) {
    // One note for the whole replay, from the first sequence that runs out; later wraps of any
    // sequence go unreported.
    if (!ended_) {
      ended_ = true;
      note_("replay: call " + std::to_string(calls_) + " (" + DescribeCall(call) +
            ") is past the end of the recording; from here on the last recorded cycle repeats");
    }
    sequence.next = sequence.loopStart;
  }
  const size_t index = sequence.calls[sequence.next++];
  if (timed_ && recording_.Took(index) > 0) {
    delay_(recording_.Took(index));
  }
  return index;
}

int32_t TReplay::GetHighestBoardIndex() {
  const auto index = Answer(ArgumentsOf(TOperationTag<TOperation::GetHighestBoardIndex>{}));
  return index ? static_cast<int32_t>(recording_.Result(*index)) : -1;
}

uint32_t TReplay::GetName(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  const auto index =
      Answer(ArgumentsOf(TOperationTag<TOperation::GetName>{}, board, capacity, name, length));
  if (!index) {
    if (length != nullptr) {
      *length = 0;
    }
    if (name != nullptr && capacity > 0) {
      name[0] = '\0';
    }
    return UnknownStatus;
  }
  const TCallRecord recorded = recording_.Call(*index);
  // A length pointer that was null in the recording leaves the caller's length untouched.
  if (length != nullptr && !recorded.lengthNull) {
    *length = recorded.length;
  }
  if (name != nullptr && !recorded.nameNull && capacity > 0) {
    // The same capacity gets the same bytes, a NUL after them only where
    // the recorded call left one; another capacity a terminated copy.
    const size_t room = capacity == recorded.argument ? capacity : capacity - 1;
    // With a recorded capacity of 4 and a recorded name of "ABCD", a call with capacity 4 gets the
    // four bytes and no NUL, while capacity 8 gives room 7, copies 4 bytes and writes a NUL at
    // index 4.
    const size_t copied = std::min(recorded.name.size(), room);
    std::memcpy(name, recorded.name.data(), copied);
    if (copied < capacity) {
      name[copied] = '\0';
    }
  } else if (name != nullptr && capacity > 0) {
    name[0] = '\0';
  }
  return recorded.result;
}

uint32_t TReplay::Reset(int64_t board) {
  const auto index = Answer(ArgumentsOf(TOperationTag<TOperation::Reset>{}, board));
  return index ? recording_.Result(*index) : UnknownStatus;
}

uint32_t TReplay::SetDifferential(int64_t board, int32_t differential) {
  const auto index =
      Answer(ArgumentsOf(TOperationTag<TOperation::SetDifferential>{}, board, differential));
  return index ? recording_.Result(*index) : UnknownStatus;
}

uint32_t TReplay::SetRate(int64_t board, uint32_t clock, double rate) {
  const auto index = Answer(ArgumentsOf(TOperationTag<TOperation::SetRate>{}, board, clock, rate));
  return index ? recording_.Result(*index) : UnknownStatus;
}

uint32_t TReplay::In32(int64_t board, uint32_t offset) {
  const auto index = Answer(ArgumentsOf(TOperationTag<TOperation::In32>{}, board, offset));
  return index ? recording_.Result(*index) : UnknownValue;
}

uint32_t TReplay::Out32(int64_t board, uint32_t offset, uint32_t value) {
  const auto index = Answer(ArgumentsOf(TOperationTag<TOperation::Out32>{}, board, offset, value));
  return index ? recording_.Result(*index) : UnknownStatus;
}

}  // namespace simulator

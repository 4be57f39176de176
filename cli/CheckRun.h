// The run: the board check, what Go sends, and the paced cycles of every
// board with their record. The cycle itself is acquisition::RunTestCycle,
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "Counter.h"
#include "CyclePanes.h"
#include "Options.h"
#include "RunRecord.h"
#include "TestCycle.h"

namespace cli {

// At most this many boards in one run: a library may report any highest
// index, and every board costs memory and a share of the interval.
inline constexpr int64_t MaxBoards = 1024;

// The longest sleep between rounds: a long interval still lets the output
// keep its files current.
inline constexpr int64_t WakeEveryNs = 1'000'000'000;

// The totals over every board.
struct TSummary {
  int64_t cycles = 0;
  int64_t wrongCount = 0;
  int64_t shortfalls = 0;    // count < expected
  int64_t excesses = 0;      // count > expected
  bool interrupted = false;  // a signal ended the run
  int64_t failedBoards = 0;  // BoardFailed: a wrong count, a data fault, no answer

  bool operator==(const TSummary&) const = default;
};

TSummary Totals(const TRunRecord& run);

// The pacing clock, in nanoseconds, and the wall clock for time stamps.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual int64_t NowNs() = 0;
  // May return early, when a signal arrives.
  virtual void SleepUntilNs(int64_t deadline) = 0;
  // Nanoseconds since the epoch, UTC.
  virtual int64_t UtcNs() = 0;
};

// CLOCK_MONOTONIC and an absolute clock_nanosleep; CLOCK_REALTIME.
class TMonotonicClock final : public TClock {
 public:
  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadline) override;
  int64_t UtcNs() override;
};

// RFC 3339 in UTC with milliseconds: "2026-12-16T05:36:20.123Z".
std::string UtcText(int64_t utcNs);

// "board 1: <Error 3758096401 from BRD_GetName> (status 0xE0000011)": a
// board whose name call failed, as the output names it at the start.
std::string NameFailureLine(const TBoardRecord& board);

// One board's cycle as it ended.
struct TCycleReport {
  size_t position = 0;  // of the board in TRunRecord::boards
  int64_t cycle = 0;    // the board's own, from 1
  int64_t startUtcNs = 0;
  double secondsSinceStart = 0;
  acquisition::TCycleOutcome outcome;
  std::span<const uint32_t> words;     // the FIFO words read, in order
  std::span<const std::string> lines;  // what the log pane got
  int64_t rangeErrors = 0;             // words of the readout under a code not commanded
  int64_t durationNs = 0;              // from the cycle's start write to its last read
};

// Where the run's text and records go.
class TOutput {
 public:
  virtual ~TOutput() = default;
  // The boards, their names and the start are known; no board is set up yet.
  virtual void RunStarted(const TRunRecord& run) = 0;
  // A printed line, with its time stamp and board prefix.
  virtual void Line(const std::string& line) = 0;
  // After every board's cycle, with the record so far and the time since the start.
  virtual void CycleDone(const TRunRecord& soFar, const TCycleReport& cycle, int64_t elapsedNs) = 0;
  // At least every WakeEveryNs while the run waits for its next round.
  virtual void Waiting(const TRunRecord& soFar, int64_t elapsedNs) = 0;
};

enum class TStop { None, Signal, WriteError };

// The window values the cycle reads for one board, and its panes as lines
// of output: the log pane always, the sample pane with --samples.
class TCheckPanes final : public acquisition::TCyclePanes {
 public:
  TCheckPanes(const TOptions& options, int32_t board, TOutput& output)
      : options_(options), board_(board), output_(output) {}

  int32_t BoardIndex() const override { return board_; }
  int32_t RangeCode() const override { return options_.rangeCode; }

  void ClearSamples() override { lastSample_.reset(); }
  void AppendSample(const std::string& line) override;
  void AppendLog(const std::string& line) override;

  // Before each cycle: what every line of it starts with, and a fresh log.
  void StartCycle(std::string prefix);
  const std::vector<std::string>& CycleLog() const { return cycleLog_; }

 private:
  const TOptions& options_;
  const int32_t board_;
  TOutput& output_;
  std::string prefix_;
  std::vector<std::string> cycleLog_;
  // The sample line just printed: the cycle copies it to the log at once,
  // and with both panes on one stream it is printed once.
  std::optional<std::string> lastSample_;
};

// The board library as it is, with the FIFO words each cycle reads kept.
class TWordRecorder final : public board::TBoardLibrary {
 public:
  explicit TWordRecorder(board::TBoardLibrary& library) : library_(library) {}

  std::vector<uint32_t> words;  // cleared by the caller before each cycle
  uint32_t config = 0;          // the configuration register's last value read
  // With a clock: when the start write and the last read after it came;
  // negative until they do. Reset by the caller before each cycle.
  TClock* clock = nullptr;
  int64_t startNs = -1;
  int64_t lastReadNs = -1;

  int32_t BRD_GetHighestBoardIndex() override;
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override;
  uint32_t BRD_Reset(int64_t board) override;
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override;
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override;
  uint32_t PIO_In32(int64_t board, uint32_t offset) override;
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override;

 private:
  board::TBoardLibrary& library_;
};

// The boards the options name, in ascending order without repeats, or why
// they cannot be tested. Asks the library only for its highest index.
struct TResolvedBoards {
  std::vector<int32_t> boards;
  std::optional<std::string> error;
};
TResolvedBoards ResolveBoards(board::TBoardLibrary& library, const TOptions& options);

// Fills `run` (its version, library path and host are the caller's): the
// boards' names, then output.RunStarted, then for each board what Go sends,
// then rounds of one cycle per board, one board after another, until a
// limit of the options is reached or stop() asks for an end, which is
// looked at before every board's cycle. A round starts at once, then every
// interval from the start, skipping (and counting) the boundaries a long
// round overran; a timed run starts no round at or after its end.
void RunCheck(TRunRecord& run, board::TBoardLibrary& library, acquisition::TCounter& counter,
              TClock& clock, const TOptions& options, const std::vector<int32_t>& boards,
              char32_t decimalSeparator, TOutput& output, const std::function<TStop()>& stop);

}  // namespace cli

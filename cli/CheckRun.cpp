#include "CheckRun.h"

#include <time.h>

#include <cerrno>

#include "BoardSetup.h"
#include "TestCycle.h"

namespace cli {

namespace {

constexpr int64_t NsPerMs = 1'000'000;
constexpr int64_t NsPerSecond = 1'000'000'000;

}  // namespace

int64_t TMonotonicClock::NowNs() {
  return acquisition::MonotonicNowNs();
}

void TMonotonicClock::SleepUntilNs(int64_t deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / NsPerSecond);
  until.tv_nsec = static_cast<long>(deadline % NsPerSecond);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

void TCheckPanes::AppendSample(const std::string& line) {
  if (options_.printSamples) {
    output_.Line(line);
    lastSample_ = line;
  }
}

void TCheckPanes::AppendLog(const std::string& line) {
  const bool copyOfLastSample = lastSample_ && *lastSample_ == line;
  lastSample_.reset();
  if (!copyOfLastSample) {
    output_.Line(line);
  }
}

std::optional<std::string> BoardIndexError(board::TBoardLibrary& library, int32_t board) {
  const int32_t highest = library.BRD_GetHighestBoardIndex();
  if (board >= 0 && board <= highest) {
    return std::nullopt;
  }
  const std::string which = "board " + std::to_string(board) + " is not reported by the library";
  if (highest < 0) {
    return which + " (it reports no boards)";
  }
  if (highest == 0) {
    return which + " (it reports board 0 only)";
  }
  return which + " (it reports boards 0 to " + std::to_string(highest) + ")";
}

TSummary RunCheck(board::TBoardLibrary& library, acquisition::TCounter& counter, TClock& clock,
                  const TOptions& options, char32_t decimalSeparator, TOutput& output,
                  const std::function<bool()>& stopRequested) {
  const int64_t board = options.board;
  acquisition::SetUpBoard(library, board, options.differential);

  TCheckPanes panes(options, output);
  TSummary summary;
  const int64_t interval = options.intervalMs * NsPerMs;
  const int64_t start = clock.NowNs();
  const bool timed = options.durationMs.has_value();
  const int64_t end = timed ? start + *options.durationMs * NsPerMs : 0;
  int64_t next = start;

  for (;;) {
    if ((options.cycles && summary.cycles >= *options.cycles) || (timed && next >= end)) {
      break;
    }
    while (!stopRequested() && clock.NowNs() < next) {
      clock.SleepUntilNs(next);
    }
    if (stopRequested()) {
      summary.interrupted = true;
      break;
    }

    const acquisition::TCycleOutcome outcome =
        acquisition::RunTestCycle(library, panes, counter, decimalSeparator);
    ++summary.cycles;
    if (!outcome.CountIsRight()) {
      ++summary.wrongCount;
      ++(outcome.count < outcome.expected ? summary.shortfalls : summary.excesses);
    }
    const int64_t now = clock.NowNs();
    output.CycleDone(summary, now - start);

    // No catch-up burst after an overrun: the first boundary not yet passed.
    next += interval;
    if (next < now) {
      next = interval > 0 ? next + (now - next + interval - 1) / interval * interval : now;
    }
  }
  return summary;
}

}  // namespace cli

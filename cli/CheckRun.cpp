/*
 * Turns the requested board ranges into a checked list of board indexes, then runs rounds of test
 * cycles over those boards and tallies each board's results in the run record. ResolveBoards comes
 * first, and its boards feed RunCheck. Each cycle runs through one TWordRecorder and through its
 * board's own TCheckPanes. The recorder forwards to the library while noting the data words, the
 * configuration and the cycle's timing. The panes hold the cycle's log. Both are reset before each
 * cycle and read after it to judge the data and build the cycle's report.
 */
#include "CheckRun.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "BoardName.h"
#include "BoardSetup.h"
#include "DataChecks.h"
#include "RangeTable.h"
#include "TestCycle.h"

namespace cli {

namespace {

using std::to_string;

constexpr int64_t NsPerMs = 1'000'000;
constexpr int64_t NsPerSecond = 1'000'000'000;

double Seconds(int64_t ns) {
  return static_cast<double>(ns) / static_cast<double>(NsPerSecond);
}

// Sorted, overlapping and touching ranges joined; in 64 bits, so that a
// range up to INT32_MAX can be followed by one more index.
std::vector<std::pair<int64_t, int64_t>> Joined(std::vector<std::pair<int64_t, int64_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int64_t, int64_t>> joined;
  for (const auto& range : ranges) {
    // A range joins the last one when it starts at most one past its end. For example, (5,7),
    // (1,3), (4,4) sort to (1,3), (4,4), (5,7), then become (1,4) and finally (1,7).
    if (!joined.empty() && range.first <= joined.back().second + 1) {
      joined.back().second = std::max(joined.back().second, range.second);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

// Single indexes stand alone and spans read "first to last", so (1,3) and (5,5) give "1 to 3, 5".
std::string Listed(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::string text;
  for (const auto& [first, last] : ranges) {
    text += (text.empty() ? "" : ", ") + to_string(first);
    if (last > first) {
      text += " to " + to_string(last);
    }
  }
  return text;
}

}  // namespace

TSummary Totals(const TRunRecord& run) {
  TSummary summary;
  for (const TBoardRecord& board : run.boards) {
    summary.cycles += board.cycles;
    summary.wrongCount += board.wrongCount;
    summary.shortfalls += board.shortfalls;
    summary.excesses += board.excesses;
    summary.failedBoards += BoardFailed(board) ? 1 : 0;
  }
  // Only a stop by signal counts as interrupted; a run ended by a write error does not.
  summary.interrupted = run.endReason == "signal";
  return summary;
}

int64_t TMonotonicClock::NowNs() {
  return acquisition::MonotonicNowNs();
}

// The deadline is absolute on the monotonic clock, so a late start does not lengthen the wait. An
// early return on a signal is ignored because RunCheck's wait loop rereads the clock.
void TMonotonicClock::SleepUntilNs(int64_t deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / NsPerSecond);
  until.tv_nsec = static_cast<long>(deadline % NsPerSecond);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

int64_t TMonotonicClock::UtcNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

// The status is shown as 0x and eight hex digits. For example, status 31 on board 2 gives "board
// 2: <name> (status 0x0000001F)".
std::string NameFailureLine(const TBoardRecord& board) {
  char status[16];
  std::snprintf(status, sizeof status, "0x%08X", board.nameStatus);
  return "board " + to_string(board.index) + ": " + board.name + " (status " + status + ")";
}

std::string UtcText(int64_t utcNs) {
  // Floor division: a time before 1970 still gets a millisecond in 0..999.
  int64_t ms = utcNs / NsPerMs;
  if (utcNs % NsPerMs < 0) {
    --ms;
  }
  // Both remainders are brought into 0..999 by borrowing from the next unit. For example, -1 ns
  // gives ms -1, then seconds 0 and milli -1, corrected to seconds -1 and milli 999, which is
  // 1969-12-31T23:59:59.999Z.
  int64_t seconds = ms / 1000;
  int64_t milli = ms % 1000;
  if (milli < 0) {
    milli += 1000;
    --seconds;
  }
  const time_t whole = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&whole, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(milli));
  return text;
}

// lastSample_ is remembered only when the sample was printed, so AppendLog skips a log line only
// if its text just appeared on the output.
void TCheckPanes::AppendSample(const std::string& line) {
  if (options_.printSamples) {
    output_.Line(prefix_ + line);
    lastSample_ = line;
  }
}

void TCheckPanes::AppendLog(const std::string& line) {
  cycleLog_.push_back(line);
  const bool copyOfLastSample = lastSample_ && *lastSample_ == line;
  lastSample_.reset();
  if (!copyOfLastSample) {
    output_.Line(prefix_ + line);
  }
}

void TCheckPanes::StartCycle(std::string prefix) {
  prefix_ = std::move(prefix);
  cycleLog_.clear();
}

// The other five operations pass straight through; only In32 and Out32 observe the cycle.
int32_t TWordRecorder::BRD_GetHighestBoardIndex() {
  return library_.BRD_GetHighestBoardIndex();
}

uint32_t TWordRecorder::BRD_GetNameA(int64_t board, uint32_t capacity, char* name,
                                     uint32_t* length) {
  return library_.BRD_GetNameA(board, capacity, name, length);
}

uint32_t TWordRecorder::BRD_Reset(int64_t board) {
  return library_.BRD_Reset(board);
}

uint32_t TWordRecorder::ADC_SetDifferential(int64_t board, int32_t differential) {
  return library_.ADC_SetDifferential(board, differential);
}

uint32_t TWordRecorder::ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  return library_.ADC_SetRate(board, clock, rate);
}

uint32_t TWordRecorder::PIO_In32(int64_t board, uint32_t offset) {
  const uint32_t value = library_.PIO_In32(board, offset);
  // Every read of the FIFO data register is kept as a word. A configuration read overwrites
  // config. The read time counts only after the cycle start has been timed, that is once startNs
  // is no longer RunCheck's -1.
  if (offset == board::FifoDataRegister) {
    words.push_back(value);
  } else if (offset == board::ConfigRegister) {
    config = value;
  }
  if (clock != nullptr && startNs >= 0) {
    lastReadNs = clock->NowNs();
  }
  return value;
}

uint32_t TWordRecorder::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  // The time is taken before the call is forwarded, so the measured span includes the start write
  // itself. Without a clock, startNs stays -1.
  if (clock != nullptr && offset == board::CycleStartRegister) {
    startNs = clock->NowNs();
  }
  return library_.PIO_Out32(board, offset, value);
}

TResolvedBoards ResolveBoards(board::TBoardLibrary& library, const TOptions& options) {
  const int64_t highest = library.BRD_GetHighestBoardIndex();
  const std::string reports = highest < 0    ? "it reports no boards"
                              : highest == 0 ? "it reports board 0 only"
                                             : "it reports boards 0 to " + to_string(highest);
  std::vector<std::pair<int64_t, int64_t>> reported;
  std::vector<std::pair<int64_t, int64_t>> unreported;
  // When the library reports no boards (highest < 0), allBoards adds nothing, so the run ends in
  // "no boards to test".
  if (options.allBoards && highest >= 0) {
    reported.emplace_back(0, highest);
  }
  for (const TBoardRange& range : options.boards) {
    if (range.first <= highest) {
      reported.emplace_back(range.first, std::min<int64_t>(range.last, highest));
    }
    // A range crossing the highest index is split. With highest 3, the range 1..5 gives 1..3 as
    // reported and 4..5 as unreported. Any unreported index fails the whole resolution before
    // boards are counted.
    if (range.last > highest) {
      unreported.emplace_back(std::max<int64_t>(range.first, highest + 1), range.last);
    }
  }
  TResolvedBoards resolved;
  unreported = Joined(unreported);
  if (!unreported.empty()) {
    // The singular wording is used only for a single index, for example "board 7 is not reported
    // by the library (it reports boards 0 to 3)".
    const bool one = unreported.size() == 1 && unreported[0].first == unreported[0].second;
    resolved.error = std::string(one ? "board " : "boards ") + Listed(unreported) +
                     (one ? " is" : " are") + " not reported by the library (" + reports + ")";
    return resolved;
  }
  // Joining first means a board named twice, or covered by allBoards as well, is tested once and
  // counted once.
  reported = Joined(reported);
  int64_t count = 0;
  for (const auto& [first, last] : reported) {
    count += last - first + 1;
  }
  if (count == 0) {
    resolved.error = "no boards to test (" + reports + ")";
  } else if (count > MaxBoards) {
    resolved.error = "too many boards: " + to_string(count) + " (at most " + to_string(MaxBoards) +
                     " in one run)";
  }
  if (resolved.error) {
    return resolved;
  }
  for (const auto& [first, last] : reported) {
    for (int64_t board = first; board <= last; ++board) {
      resolved.boards.push_back(static_cast<int32_t>(board));
    }
  }
  return resolved;
}

void RunCheck(TRunRecord& run, board::TBoardLibrary& library, acquisition::TCounter& counter,
              TClock& clock, const TOptions& options, const std::vector<int32_t>& boards,
              char32_t decimalSeparator, TOutput& output, const std::function<TStop()>& stop) {
  run.rangeCode = options.rangeCode;
  // options.rangeCode is used as an index into RangeLabels, so it must lie within that table.
  run.rangeLabel = std::string(acquisition::RangeLabels[static_cast<size_t>(options.rangeCode)]);
  run.differential = options.differential;
  run.intervalMs = options.intervalMs;
  run.boards.clear();
  for (const int32_t board : boards) {
    TBoardRecord record;
    record.index = board;
    // Names are read before any setup or stop check, so every board in the record has a name or
    // the error text that stands in for it.
    acquisition::TBoardName name = acquisition::ReadBoardName(library, board);
    record.name = std::move(name.text);
    record.nameStatus = name.status;
    record.data.rangeCode = options.rangeCode;
    record.data.requireToggling = options.requireToggling;
    record.data.maxRepeats = options.maxRepeats;
    run.boards.push_back(std::move(record));
  }
  run.startUtc = UtcText(clock.UtcNs());
  output.RunStarted(run);
  // The name list shows the error text in the name's place; the text output
  // says so before anything else.
  for (const TBoardRecord& record : run.boards) {
    if (record.nameStatus != 0) {
      output.Line((options.timestamps ? run.startUtc + " " : "") + NameFailureLine(record));
    }
  }

  // Any stop other than a signal is reported as a write error.
  const auto reason = [](TStop stopped) {
    return stopped == TStop::Signal ? "signal" : "write error";
  };
  TStop stopped = stop();
  // A stop seen here skips board setup. Because endReason is already set, the loop below never
  // runs, and the run still gets its end time and duration.
  if (stopped == TStop::None) {
    for (const int32_t board : boards) {
      acquisition::SetUpBoard(library, board, options.differential);
    }
  } else {
    run.endReason = reason(stopped);
  }

  // Times count from here, as the first round starts.
  const int64_t start = clock.NowNs();
  TWordRecorder recorder(library);
  // Without data checks the recorder gets no clock. measured then stays false, and the report
  // falls back to the whole cycle's time.
  if (options.checkData) {
    recorder.clock = &clock;
  }
  std::vector<TCheckPanes> panes;
  panes.reserve(boards.size());
  for (const int32_t board : boards) {
    panes.emplace_back(options, board, output);
  }
  const bool several = boards.size() > 1;
  const int64_t interval = options.intervalMs * NsPerMs;
  const bool timed = options.durationMs.has_value();
  // With an interval of 0, rounds run back to back.
  const int64_t end = timed ? start + *options.durationMs * NsPerMs : 0;
  int64_t next = start;
  int64_t rounds = 0;

  while (run.endReason.empty()) {
    // This check comes before the first round, so a cycle count of 0 ends the run with no cycles.
    if (options.cycles && rounds >= *options.cycles) {
      run.endReason = "cycles";
      break;
    }
    // A round starts only if its boundary lies before the end. A round already started always
    // finishes, even when it runs past the end.
    if (timed && next >= end) {
      run.endReason = "duration";
      break;
    }
    // The sleep is cut into slices of at most WakeEveryNs, so a stop is noticed and Waiting is
    // reported while waiting. On a stop the loop exits, and the board loop records the stop.
    while (stop() == TStop::None && clock.NowNs() < next) {
      clock.SleepUntilNs(std::min(next, clock.NowNs() + WakeEveryNs));
      output.Waiting(run, clock.NowNs() - start);
    }
    for (size_t position = 0; position < boards.size(); ++position) {
      // The stop is checked before each board, so a round can end partway with later boards
      // uncycled.
      stopped = stop();
      if (stopped != TStop::None) {
        run.endReason = reason(stopped);
        break;
      }
      // UTC time is read for display and monotonic time for durations. A change of the wall clock
      // therefore never distorts the timing.
      const int64_t startUtc = clock.UtcNs();
      const int64_t cycleStart = clock.NowNs();
      std::string prefix = options.timestamps ? UtcText(startUtc) + " " : "";
      if (several) {
        prefix += "board " + to_string(boards[position]) + ": ";
      }
      TCheckPanes& pane = panes[position];
      pane.StartCycle(std::move(prefix));
      // Clearing the recorder makes words and times describe this cycle only.
      recorder.words.clear();
      recorder.startNs = recorder.lastReadNs = -1;
      const acquisition::TCycleOutcome outcome =
          acquisition::RunTestCycle(recorder, pane, counter, decimalSeparator);
      const int64_t cycleEnd = clock.NowNs();

      TBoardRecord& record = run.boards[position];
      ++record.cycles;
      record.seconds += Seconds(cycleEnd - cycleStart);
      if (!outcome.CountIsRight()) {
        ++record.wrongCount;
        // Fewer words than expected count as a shortfall, more as an excess.
        ++(outcome.count < outcome.expected ? record.shortfalls : record.excesses);
        if (record.firstWrong.size() < KeptWrongCycles) {
          // record.cycles was already incremented, so the kept cycle number starts at 1.
          record.firstWrong.push_back(TWrongCycle{record.cycles, Seconds(cycleStart - start),
                                                  outcome.count, outcome.expected, pane.CycleLog(),
                                                  UtcText(startUtc)});
        }
      }
      int64_t rangeErrors = 0;
      // The span is known only when the cycle start was written and a read followed it while a
      // clock was set.
      const bool measured = recorder.startNs >= 0 && recorder.lastReadNs >= 0;
      if (options.checkData) {
        rangeErrors = JudgeCycle(record, {recorder.config, outcome, recorder.words,
                                          measured ? recorder.lastReadNs - recorder.startNs : -1});
      }
      const TCycleReport report{
          position,
          record.cycles,
          startUtc,
          Seconds(cycleStart - start),
          outcome,
          recorder.words,
          pane.CycleLog(),
          rangeErrors,
          measured ? recorder.lastReadNs - recorder.startNs : cycleEnd - cycleStart};
      output.CycleDone(run, report, cycleEnd - start);
    }
    if (!run.endReason.empty()) {
      break;
    }
    ++rounds;
    // This repeats the check after the round, so the final round does not wait for one more
    // boundary.
    if (options.cycles && rounds >= *options.cycles) {
      run.endReason = "cycles";
      break;
    }

    // No catch-up burst after an overrun: the first boundary not yet passed.
    const int64_t now = clock.NowNs();
    next += interval;
    if (next < now) {
      if (interval > 0) {
        // For example, with an interval of 100 ms, next 100 and now 250, skipped is (150+99)/100 =
        // 2, so next becomes 300. For a timed run ending at 150, due is (50+99)/100 = 1, so only
        // the boundary at 100 is counted.
        const int64_t skipped = (now - next + interval - 1) / interval;
        // Boundaries at or after the end of a timed run were never due.
        const int64_t due =
            timed ? std::max<int64_t>(0, (end - next + interval - 1) / interval) : skipped;
        run.skippedBoundaries += std::min(skipped, due);
        next += skipped * interval;
      } else {
        // With no interval there are no boundaries to skip; the next round simply starts now.
        next = now;
      }
    }
  }
  run.endUtc = UtcText(clock.UtcNs());
  // The duration counts from the first round, so board setup is not included.
  run.durationSeconds = Seconds(clock.NowNs() - start);
}

}  // namespace cli

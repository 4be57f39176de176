/*
 * Drives a whole check run. It fills the record's settings and each board's limits, reads the
 * names and sets the boards up. It then runs paced rounds of one cycle per board until a limit of
 * the options or stop() ends them, and finally totals the record. Each cycle goes from
 * RunTestCycle, through the word recorder and the board's pane, into a TFinishedCycle, and then to
 * RecordCycle, the replay hooks and the output, in that order. stop() is polled before setup,
 * while waiting and before every board's cycle, and the loop runs only while endReason stays
 * Running.
 */
#include "CheckRun.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "BoardName.h"
#include "BoardSetup.h"
#include "CheckCyclePanes.h"
#include "Clock.h"
#include "CycleReport.h"
#include "DataChecks.h"
#include "RangeTable.h"
#include "Station.h"
#include "TestCycle.h"
#include "WordRecorder.h"

namespace cli {

namespace {

using std::to_string;

}  // namespace

// The status prints as eight upper-case hex digits, zero padded: a status of 0x11 reads
// 0x00000011.
std::string NameFailureLine(const TBoardRecord& board) {
  return fmt::format("board {}: {} (status 0x{:08X})", board.index, board.name, board.nameStatus);
}

void RunCheck(TRunRecord& run, const TRunSetup& setup, TOutput& output,
              const std::function<TStop()>& stop) {
  board::TBoardLibrary& library = setup.library;
  TClock& clock = setup.clock;
  const TOptions& options = setup.options;
  const std::vector<int32_t>& boards = setup.boards;
  run.rangeCode = options.rangeCode;
  // The range code indexes the label table directly, so it must be one of the table's entries.
  run.rangeLabel = std::string(acquisition::RangeLabels[static_cast<size_t>(options.rangeCode)]);
  run.differential = options.differential;
  run.intervalMs = options.intervalMs;
  run.boards = IdentifiedBoards(boards, setup.stationSlots);
  if (setup.replays != nullptr) {
    setup.replays->Start(run);
  }
  for (TBoardRecord& record : run.boards) {
    const int32_t board = record.index;
    acquisition::TBoardName name = acquisition::ReadBoardName(library, board);
    record.name = std::move(name.text);
    record.nameStatus = name.status;
    record.data.rangeCode = options.rangeCode;
    record.data.requireToggling = options.requireToggling;
    record.data.maxRepeats = options.maxRepeats;
    record.data.maxCycleNs = options.maxCycleMs * NsPerMs;
    record.data.maxFrozenCycles = options.maxFrozenCycles;
    record.data.minCycles = options.minCycles;
    record.data.warnStill = RecommendedToggling;
    record.data.warningsFail = options.warningsFail;
    // A slot's limits are applied after the options' values, so they can replace those values for
    // that board.
    if (setup.stationSlots != nullptr) {
      if (const auto slot = setup.stationSlots->find(board); slot != setup.stationSlots->end()) {
        ApplyLimits(slot->second.limits, record.data);
      }
    }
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

  const auto reason = [](TStop stopped) {
    return stopped == TStop::Signal ? TEndReason::Signal : TEndReason::WriteError;
  };
  // A stop asked for before setup leaves every board as it was, and since endReason is then no
  // longer Running, no round runs.
  TStop stopped = stop();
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
  if (options.checkData) {
    recorder.clock = &clock;
  }
  // There is one pane per board, at the board's position, so each pane keeps its own print-detail
  // counts across rounds.
  std::vector<TCheckCyclePanes> panes(boards.size(), TCheckCyclePanes(options, output));
  const bool several = boards.size() > 1;
  const int64_t interval = options.intervalMs * NsPerMs;
  const bool timed = options.durationMs.has_value();
  const int64_t end = timed ? start + *options.durationMs * NsPerMs : 0;
  int64_t next = start;
  int64_t rounds = 0;

  while (run.endReason == TEndReason::Running) {
    // This is checked before the first round too, so a cycles limit of 0 runs no round.
    if (options.cycles && rounds >= *options.cycles) {
      run.endReason = TEndReason::Cycles;
      break;
    }
    // Example: with a duration of 1000 ms and an interval of 400 ms, rounds start at 0, 400 and
    // 800; next is then 1200, past the end, so the run ends.
    if (timed && next >= end) {
      run.endReason = TEndReason::Duration;
      break;
    }
    // Sleeps in slices of at most WakeEveryNs, so Waiting runs at least that often and a stop cuts
    // the wait short; the stop itself is acted on in the board loop.
    while (stop() == TStop::None && clock.NowNs() < next) {
      clock.SleepUntilNs(std::min(next, clock.NowNs() + WakeEveryNs));
      output.Waiting(run, clock.NowNs() - start);
    }
    for (size_t position = 0; position < boards.size(); ++position) {
      stopped = stop();
      if (stopped != TStop::None) {
        run.endReason = reason(stopped);
        break;
      }
      // Sampled before and after the cycle: a different count means the process was continued
      // during the cycle, so the cycle is marked paused.
      const int64_t continuedBefore = setup.continued ? setup.continued() : 0;
      const int64_t startUtc = clock.UtcNs();
      const int64_t cycleStart = clock.NowNs();
      std::string prefix = options.timestamps ? UtcText(startUtc) + " " : "";
      if (several) {
        prefix += "board " + to_string(boards[position]) + ": ";
      }
      TCheckCyclePanes& pane = panes[position];
      pane.StartCycle(std::move(prefix));
      recorder.words.clear();
      // -1 marks a time as not measured; the cycle must set both times for readNs to be taken.
      recorder.startNs = recorder.lastReadNs = -1;
      if (setup.replays != nullptr) {
        setup.replays->StartCycle(position);
      }
      const acquisition::TCycleOutcome outcome =
          acquisition::RunTestCycle(recorder, boards[position], options.rangeCode, pane,
                                    setup.counter, setup.decimalSeparator);
      const int64_t cycleEnd = clock.NowNs();
      const bool paused = setup.continued && setup.continued() != continuedBefore;

      const bool measured = recorder.startNs >= 0 && recorder.lastReadNs >= 0;
      // words and lines are spans into the recorder's and the pane's buffers, which the next cycle
      // clears, so everything handed the report must use it before then.
      const TFinishedCycle finished{
          .position = position,
          .startUtcNs = startUtc,
          .sinceStartNs = cycleStart - start,
          .lengthNs = cycleEnd - cycleStart,
          .outcome = outcome,
          .config = recorder.config,
          .words = recorder.words,
          .lines = pane.CycleLog(),
          .readNs = measured ? recorder.lastReadNs - recorder.startNs : -1,
          .paused = paused,
      };
      const TCycleReport report = RecordCycle(run.boards[position], finished, options.checkData);
      if (setup.replays != nullptr) {
        setup.replays->CycleDone(run, report);
      }
      // The run total is refreshed over all panes only when a note goes out, so the output sees
      // the current total from then on.
      if (const std::string note = pane.UnprintedNote(cycleEnd - start); !note.empty()) {
        output.Line(note);
        run.unprintedCycles = 0;
        for (const TCheckCyclePanes& p : panes) {
          run.unprintedCycles += p.Unprinted();
        }
      }
      output.CycleDone(run, report, cycleEnd - start);
    }
    // A stop inside a round ends the run without counting that partial round.
    if (run.endReason != TEndReason::Running) {
      break;
    }
    ++rounds;
    // Checked again here, so the last round does not wait out an interval first.
    if (options.cycles && rounds >= *options.cycles) {
      run.endReason = TEndReason::Cycles;
      break;
    }

    // No catch-up burst after an overrun: the first boundary not yet passed.
    const int64_t now = clock.NowNs();
    next += interval;
    if (next < now) {
      if (interval > 0) {
        // Example: with an interval of 100 ms, next 0 and now 350, next becomes 100 and skipped =
        // ceil(250/100) = 3 (the boundaries 100, 200 and 300), so next becomes 400; with a timed
        // end at 300, due = ceil(200/100) = 2, so 2 are counted.
        const int64_t skipped = (now - next + interval - 1) / interval;
        // Boundaries at or after the end of a timed run were never due.
        const int64_t due =
            timed ? std::max<int64_t>(0, (end - next + interval - 1) / interval) : skipped;
        run.skippedBoundaries += std::min(skipped, due);
        next += skipped * interval;
      } else {
        // With no interval the rounds run back to back, and nothing counts as skipped.
        next = now;
      }
    }
  }
  if (setup.replays != nullptr) {
    setup.replays->RunEnded(run);
  }
  // The final total over all panes, whether or not a note was printed.
  run.unprintedCycles = 0;
  for (const TCheckCyclePanes& p : panes) {
    run.unprintedCycles += p.Unprinted();
  }
  run.endUtc = UtcText(clock.UtcNs());
  run.durationSeconds = NsToSeconds(clock.NowNs() - start);
}

}  // namespace cli

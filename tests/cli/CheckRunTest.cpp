/*
 * Drives the command-line check against a fake board, an instant counter and a manual clock, so no
 * hardware or real waiting is involved. ResolveBoards first turns the requested ranges into
 * indices, checked against the library's highest index. RunCheck then sets up every board, runs
 * rounds of one cycle per board paced on interval boundaries, and fills the TRunRecord, consulting
 * a stop callback before each board's cycle. TRig bundles these parts, so a test sets fields on
 * the fake board, calls Run with options, and reads back the Totals summary, the run record, the
 * recorded output and the board's call journal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "CheckRun.h"
#include "Clock.h"
#include "FakeBoard.h"
#include "InstantCounter.h"
#include "LineFormat.h"
#include "RecordingPanes.h"
#include "Report.h"
#include "ResolvedBoards.h"
#include "TestCycle.h"

using cli::TOptions;
using cli::TSummary;
using testing::Each;
using testing::ElementsAreArray;

namespace {

// Converts the tables' milliseconds into the clock's nanoseconds.
constexpr int64_t NsPerMs = 1'000'000;

// The setup calls and the cycles' start writes, in order.
std::vector<std::string> SetupAndStarts(const support::TJournal& journal) {
  std::vector<std::string> calls;
  for (const std::string& call : journal) {
    // Drops every PIO_ call except writes ending in ",0x0,0x40)", which these tests take as a
    // cycle's start. "PIO_Out32(2,0x0,0x40)" stays and other port traffic goes, leaving only the
    // order of setup and starts.
    if (!call.starts_with("PIO_") || call.ends_with(",0x0,0x40)")) {
      calls.push_back(call);
    }
  }
  return calls;
}

// The journal is declared before the board because the board is built with its address. highest =
// 1 makes boards 0 and 1 reportable by default.
struct TRig {
  TRig() { board.highest = 1; }
  support::TJournal journal;
  support::TFakeBoard board{&journal};
  support::TInstantCounter counter;
  support::TManualClock clock;
  support::TRecordingCheckOutput output;
  // The stop callback reads this each time it is asked; true makes it answer Signal.
  bool stop = false;
  cli::TRunRecord run;

  TSummary Run(const TOptions& options) {
    const cli::TResolvedBoards boards = cli::ResolveBoards(board, options);
    // On a resolve error the failure message shows the error text, and the run still goes ahead
    // with whatever boards came back.
    EXPECT_FALSE(boards.error) << *boards.error;
    cli::RunCheck(run, {board, counter, clock, options, boards.boards}, output,
                  [this] { return stop ? cli::TStop::Signal : cli::TStop::None; });
    return cli::Totals(run);
  }
};

// The table's rules: ranges merge into sorted unique indices; allBoards takes 0 to highest and
// ignores the ranges; highest -1 means no boards. Indices past highest are all named, as ranges,
// in one error. More than 1024 boards are refused, and with highest at the int32 maximum the count
// 2147483648 is still printed whole.
TEST(ResolveBoards, AcceptsOnlyTheIndicesTheLibraryReports) {
  using TRanges = std::vector<cli::TBoardRange>;
  struct TRow {
    int32_t highest;
    TRanges boards;
    bool all;
    std::vector<int32_t> resolved;
    std::string error;  // empty: accepted
  };
  // clang-format off
  const TRow rows[] = {
      {1,  {{0, 0}},                   false, {0},             ""},
      {1,  {{1, 1}},                   false, {1},             ""},
      {0,  {{0, 0}},                   false, {0},             ""},
      {7,  {{5, 7}, {0, 0}, {2, 2}},   false, {0, 2, 5, 6, 7}, ""},
      {7,  {{2, 4}, {3, 5}, {4, 4}},   false, {2, 3, 4, 5},    ""},  // no repeats
      {3,  {},                         true,  {0, 1, 2, 3},    ""},
      {3,  {{2, 2}},                   true,  {0, 1, 2, 3},    ""},
      {1,  {{2, 2}},                   false, {},              "board 2 is not reported by the library (it reports boards 0 to 1)"},
      {0,  {{1, 1}},                   false, {},              "board 1 is not reported by the library (it reports board 0 only)"},
      {-1, {{0, 0}},                   false, {},              "board 0 is not reported by the library (it reports no boards)"},
      {1,  {{0, 3}, {6, 6}, {9, 10}},  false, {},              "boards 2 to 3, 6, 9 to 10 are not reported by the library (it reports boards 0 to 1)"},
      {1,  {{0, 2147483647}},          false, {},              "boards 2 to 2147483647 are not reported by the library (it reports boards 0 to 1)"},
      {-1, {},                         true,  {},              "no boards to test (it reports no boards)"},
      {2147483647, {},                 true,  {},              "too many boards: 2147483648 (at most 1024 in one run)"},
      {2000, {{0, 1023}},              false, std::vector<int32_t>(1024), ""},
      {2000, {{0, 1024}},              false, {},              "too many boards: 1025 (at most 1024 in one run)"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TFakeBoard board;
    board.highest = row.highest;
    const cli::TResolvedBoards resolved =
        cli::ResolveBoards(board, {.boards = row.boards, .allBoards = row.all});
    EXPECT_EQ(resolved.error.value_or(""), row.error) << row.highest;
    // The 1024-board row keeps a vector of zeros only for its size; the result is checked by count
    // and last index instead.
    if (row.resolved.size() == 1024) {
      ASSERT_EQ(resolved.boards.size(), 1024u);
      EXPECT_EQ(resolved.boards.back(), 1023);
    } else {
      EXPECT_THAT(resolved.boards, ElementsAreArray(row.resolved)) << row.highest;
    }
    // Resolving queries the board once, for its highest index.
    EXPECT_EQ(board.calls, 1);  // nothing but the highest index
  }
}

// After the highest-index query, setup per board is name, reset, differential mode (-1 when
// differential, 0 otherwise) and rate. Then comes one start write per cycle, two here.
TEST(RunCheck, SendsWhatGoSendsThenRunsTheCycles) {
  struct TRow {
    int32_t board;
    bool differential;
    std::vector<std::string> calls;
  };
  // clang-format off
  const TRow rows[] = {
      {0, false, {"BRD_GetHighestBoardIndex", "BRD_GetNameA(0)", "BRD_Reset(0)", "ADC_SetDifferential(0,0)",  "ADC_SetRate(0,0,0.000000)",
                  "PIO_Out32(0,0x0,0x40)", "PIO_Out32(0,0x0,0x40)"}},
      {1, true,  {"BRD_GetHighestBoardIndex", "BRD_GetNameA(1)", "BRD_Reset(1)", "ADC_SetDifferential(1,-1)", "ADC_SetRate(1,0,0.000000)",
                  "PIO_Out32(1,0x0,0x40)", "PIO_Out32(1,0x0,0x40)"}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.Run({.boards = {{row.board, row.board}}, .differential = row.differential, .cycles = 2});
    EXPECT_THAT(SetupAndStarts(rig.journal), ElementsAreArray(row.calls)) << row.board;
  }
}

TEST(RunCheck, CommandsCarryTheBoardAndRangeOfTheOptions) {
  // Each cycle sends 16 commands, so two cycles give 32, each carrying board 1 and the requested
  // range code.
  for (const int32_t range : {0, 6, 7}) {
    TRig rig;
    rig.Run({.boards = {{1, 1}}, .rangeCode = range, .cycles = 2});
    EXPECT_EQ(rig.board.commandRanges.size(), 2u * 16);
    EXPECT_THAT(rig.board.commandRanges, Each(static_cast<uint32_t>(range)));
    EXPECT_THAT(rig.board.commandBoards, Each(1));
  }
}

// Config 0x800 expects 16 words and 0x000 expects 8. In {17, 16, 0, 40} over 4 cycles, 17 and 40
// are excesses, 0 is a shortfall and 16 is right: three wrong, one short, two over, as the summary
// row says.
TEST(RunCheck, TalliesWrongCountsAsShortfallsAndExcesses) {
  struct TRow {
    uint32_t config;
    std::vector<uint32_t> counts;  // per cycle, the last repeats
    int64_t cycles;
    TSummary summary;
  };
  // clang-format off
  const TRow rows[] = {
      {0x800, {16},              3, {3, 0, 0, 0, false, 0}},
      {0x800, {15},              2, {2, 2, 2, 0, false, 1}},
      {0x800, {17, 16, 0, 40},   4, {4, 3, 1, 2, false, 1}},
      {0x800, {0xFFFFFFFF},      1, {1, 1, 0, 1, false, 1}},  // read as negative: nothing read
      {0x000, {8},               2, {2, 0, 0, 0, false, 0}},  // 4 channels: 8 expected
      {0x000, {16, 7},           3, {3, 3, 2, 1, false, 1}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.board.config = row.config;
    rig.board.counts = row.counts;
    const TSummary summary = rig.Run({.cycles = row.cycles});
    EXPECT_EQ(summary, row.summary) << row.cycles;
    // The tally after every cycle, the last one being the summary.
    ASSERT_EQ(rig.output.tallies.size(), static_cast<size_t>(row.cycles));
    EXPECT_EQ(rig.output.tallies.back(), summary);
    // Tallies count up from 1, one per cycle.
    for (size_t i = 0; i < rig.output.tallies.size(); ++i) {
      EXPECT_EQ(rig.output.tallies[i].cycles, static_cast<int64_t>(i + 1));
    }
  }
}

// A right cycle and a short one on a 4-channel board: 8 expected, 2 delivered.
std::vector<std::string> ShortCycleLines() {
  // The fake board's word for index i; the expected lines are built from the same pattern.
  const auto word = [](uint32_t i) { return 0x00010000u | (i * 100); };
  // The wrong-count line comes first. The two delivered words get sample lines and indices 2
  // through 8 get beyond-depth lines, ten lines in all.
  std::vector<std::string> lines = {acquisition::WrongCountLine(2, 8)};
  for (uint32_t i = 0; i < 2; ++i) {
    lines.push_back(acquisition::SampleLine(static_cast<int32_t>(i), word(i), U'.'));
  }
  for (uint32_t i = 2; i <= 8; ++i) {
    lines.push_back(acquisition::BeyondDepthLine(static_cast<int32_t>(i), word(i), U'.'));
  }
  return lines;
}

// Replays the same fake cycles through RunTestCycle into recording panes and expects the check to
// print exactly the window's log pane.
TEST(RunCheck, PrintsTheLogPaneAsTheWindowFillsIt) {
  TRig rig;
  rig.board.config = 0;
  rig.board.counts = {8, 2, 20, 40};
  rig.Run({.cycles = 4});

  // The same cycles into the window's panes.
  support::TFakeBoard board;
  board.config = 0;
  board.counts = rig.board.counts;
  support::TInstantCounter counter;
  support::TRecordingPanes panes;
  for (int i = 0; i < 4; ++i) {
    acquisition::RunTestCycle(board, 0, 1, panes, counter, U'.');
  }
  ASSERT_FALSE(panes.log.empty());
  EXPECT_THAT(rig.output.lines, ElementsAreArray(panes.log));

  // The first cycle's 8 words are right and add nothing to the log, so the output starts with the
  // short cycle's ten lines.
  const std::vector<std::string> shortCycle = ShortCycleLines();
  EXPECT_THAT(std::vector(rig.output.lines.begin(), rig.output.lines.begin() + 10),
              ElementsAreArray(shortCycle));
}

// With samples on, the right cycle's 8 sample lines come first. The short cycle's lines then
// appear once, not once as samples and again from the log.
TEST(RunCheck, WithSamplesPrintsEveryLineOnce) {
  TRig rig;
  rig.board.config = 0;
  rig.board.counts = {8, 2};
  rig.Run({.cycles = 2, .printSamples = true});

  std::vector<std::string> expected;
  for (int32_t i = 0; i < 8; ++i) {
    expected.push_back(acquisition::SampleLine(i, 0x00010000u | (i * 100), U'.'));
  }
  for (const std::string& line : ShortCycleLines()) {
    expected.push_back(line);
  }
  EXPECT_THAT(rig.output.lines, ElementsAreArray(expected));
}

// Starts fall on multiples of the interval from the run's start, and a cycle that overruns skips
// the boundaries it passes. In {101, 199, 0}, the first cycle ends at 101, so the second starts at
// 200 and ends at 399, and the third starts at 400. Interval 0 runs cycles back to back.
TEST(RunCheck, StartsCyclesOnIntervalBoundariesWithoutCatchingUp) {
  struct TRow {
    int64_t intervalMs;
    std::vector<int64_t> lengthsMs;  // how long each cycle takes
    std::vector<int64_t> startsMs;   // from the start of the run
  };
  // clang-format off
  const TRow rows[] = {
      {100, {0, 0, 0},        {0, 100, 200}},
      {100, {30, 30, 30},     {0, 100, 200}},
      {100, {250, 10, 10},    {0, 300, 400}},  // 100 and 200 are skipped, not made up
      {100, {100, 0},         {0, 100}},       // ends on a boundary: the next starts at once
      {100, {101, 199, 0},    {0, 200, 400}},
      {40,  {0, 0, 0},        {0, 40, 80}},
      {0,   {5, 5, 5},        {0, 5, 10}},     // back to back
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    const int64_t origin = rig.clock.now;
    std::vector<int64_t> starts;
    // Records each start in milliseconds from the origin, then advances the clock by that cycle's
    // length, as if the cycle took that long.
    rig.board.onCycleStart = [&] {
      starts.push_back((rig.clock.now - origin) / NsPerMs);
      rig.clock.now += row.lengthsMs[starts.size() - 1] * NsPerMs;
    };
    rig.Run({.cycles = static_cast<int64_t>(row.lengthsMs.size()), .intervalMs = row.intervalMs});
    EXPECT_THAT(starts, ElementsAreArray(row.startsMs)) << row.intervalMs;
    // No wait after the last cycle.
    EXPECT_EQ(rig.clock.now - origin, (row.startsMs.back() + row.lengthsMs.back()) * NsPerMs);
  }
}

// Cycles start only strictly before the duration ends: with 1000 ms the boundary at 1000 is not
// used, with 1001 it is. In {100, 1000, 250} the starts are 0, 300, 600 and 900, and 1200 is past
// the end. Reaching either limit leaves interrupted false.
TEST(RunCheck, ATimedRunStartsNoCycleAtOrAfterItsEnd) {
  struct TRow {
    int64_t intervalMs;
    int64_t durationMs;
    int64_t lengthMs;  // of every cycle
    std::optional<int64_t> cycleLimit;
    int64_t cycles;
  };
  // clang-format off
  const TRow rows[] = {
      {100, 1000, 0,   {},  10},  // 0, 100, ... 900
      {100, 1001, 0,   {},  11},
      {100, 1000, 250, {},  4},   // 0, 300, 600, 900
      {100, 50,   0,   {},  1},
      {0,   100,  30,  {},  4},   // 0, 30, 60, 90
      {100, 1000, 0,   3,   3},   // the first limit reached ends the run
      {100, 200,  0,   9,   2},
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.board.onCycleStart = [&] { rig.clock.now += row.lengthMs * NsPerMs; };
    const TSummary summary = rig.Run(
        {.cycles = row.cycleLimit, .durationMs = row.durationMs, .intervalMs = row.intervalMs});
    EXPECT_EQ(summary.cycles, row.cycles) << row.intervalMs << " " << row.durationMs;
    EXPECT_FALSE(summary.interrupted);
  }
}

// A stop requested while a cycle runs lets that cycle finish. It counts as an interruption unless
// the cycle limit ends the run at the same point.
TEST(RunCheck, AStopRequestEndsTheRunAfterTheCurrentCycle) {
  struct TRow {
    int stopInCycle;  // 0: before the run
    int64_t cycleLimit;
    int64_t cycles;
    bool interrupted;
  };
  // clang-format off
  const TRow rows[] = {
      {2, 5, 2, true},
      {0, 5, 0, true},
      {3, 3, 3, false},  // the run was over anyway
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.stop = row.stopInCycle == 0;
    // board.cycles already counts the cycle now starting, so stopInCycle 2 sets the stop during
    // the second cycle.
    rig.board.onCycleStart = [&] { rig.stop = rig.stop || rig.board.cycles == row.stopInCycle; };
    const TSummary summary = rig.Run({.cycles = row.cycleLimit});
    EXPECT_EQ(summary.cycles, row.cycles) << row.stopInCycle;
    EXPECT_EQ(summary.interrupted, row.interrupted) << row.stopInCycle;
    EXPECT_EQ(rig.board.cycles, row.cycles);
  }
}

// The sleep returns at once and sets the stop, as a signal would. The run must leave the wait
// without starting cycle 2, which gives one cycle, interrupted, and a single sleep.
TEST(RunCheck, AStopRequestDuringTheWaitEndsItAtOnce) {
  // A clock whose sleep ends early, as a signal ends it.
  class TSignalledClock final : public cli::TClock {
   public:
    bool* stop = nullptr;
    int64_t now = 0;
    int sleeps = 0;
    int64_t NowNs() override { return now; }
    int64_t UtcNs() override { return now; }
    void SleepUntilNs(int64_t) override {
      ++sleeps;
      *stop = true;
    }
  };
  support::TFakeBoard board;
  support::TInstantCounter counter;
  support::TRecordingCheckOutput output;
  bool stop = false;
  TSignalledClock clock;
  clock.stop = &stop;
  cli::TRunRecord run;
  const TOptions options{.cycles = 5};
  // The tested indices are passed in directly, without ResolveBoards.
  cli::RunCheck(run, {board, counter, clock, options, {0}}, output,
                [&] { return stop ? cli::TStop::Signal : cli::TStop::None; });
  EXPECT_EQ(cli::Totals(run), (TSummary{1, 0, 0, 0, true}));
  EXPECT_EQ(clock.sleeps, 1);
}

// Every board is set up before any cycle, in ascending index order, although 5 was asked before 2.
// Each round then starts one cycle per board in that order, and the record keeps the boards
// sorted.
TEST(RunCheck, SetsUpEveryBoardThenRunsOneCycleOfEachPerRound) {
  TRig rig;
  rig.board.highest = 7;
  rig.Run({
      .boards = {{5, 5}, {2, 2}},
        .differential = true, .cycles = 2
  });
  EXPECT_THAT(
      SetupAndStarts(rig.journal),
      ElementsAreArray<std::string>(
          {"BRD_GetHighestBoardIndex", "BRD_GetNameA(2)", "BRD_GetNameA(5)", "BRD_Reset(2)",
           "ADC_SetDifferential(2,-1)", "ADC_SetRate(2,0,0.000000)", "BRD_Reset(5)",
           "ADC_SetDifferential(5,-1)", "ADC_SetRate(5,0,0.000000)", "PIO_Out32(2,0x0,0x40)",
           "PIO_Out32(5,0x0,0x40)", "PIO_Out32(2,0x0,0x40)", "PIO_Out32(5,0x0,0x40)"}));
  // The output sees one start for the run, not one per board.
  EXPECT_EQ(rig.output.starts, 1);
  ASSERT_EQ(rig.run.boards.size(), 2u);
  EXPECT_EQ(rig.run.boards[0].index, 2);
  EXPECT_EQ(rig.run.boards[1].index, 5);
  EXPECT_EQ(rig.run.endReason, cli::TEndReason::Cycles);
}

// The timestamp is the UTC time of the cycle's start in milliseconds, and the board prefix appears
// once more than one board is tested. Each cycle takes 1.5 ms, so board 1's lines carry .001Z,
// with the half millisecond cut off.
TEST(RunCheck, PrefixesLinesWithTheCycleStartAndBoardWhenAsked) {
  struct TRow {
    std::vector<cli::TBoardRange> boards;
    bool timestamps;
    std::string first;  // the first line printed
  };
  // clang-format off
  const TRow rows[] = {
      {{{0, 0}},         false, "Error, FIFO has wrong amount of data: 2 != 8"},
      {{{0, 0}},         true,  "2026-12-16T05:36:27.000Z Error, FIFO has wrong amount of data: 2 != 8"},
      {{{0, 1}},         false, "board 0: Error, FIFO has wrong amount of data: 2 != 8"},
      {{{1, 1}, {0, 0}}, true,  "2026-12-16T05:36:27.000Z board 0: Error, FIFO has wrong amount of data: 2 != 8"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.board.config = 0;
    rig.board.counts = {2};
    // Each cycle takes 1.5 ms: the second board's lines carry its own start.
    rig.board.onCycleStart = [&] { rig.clock.now += 1'500'000; };
    rig.Run({.boards = row.boards, .cycles = 1, .timestamps = row.timestamps});
    ASSERT_FALSE(rig.output.lines.empty());
    EXPECT_EQ(rig.output.lines.front(), row.first);
    // Every board's cycle prints the same number of lines, so board 1's first line sits at index
    // perCycle.
    const size_t perCycle = rig.output.lines.size() / rig.run.boards.size();
    EXPECT_EQ(rig.output.lines.size(), perCycle * rig.run.boards.size());
    if (rig.run.boards.size() == 2) {
      EXPECT_EQ(rig.output.lines[perCycle],
                std::string(row.timestamps ? "2026-12-16T05:36:27.001Z " : "") +
                    "board 1: Error, FIFO has wrong amount of data: 2 != 8");
    }
    // The log pane's lines go to the record unprefixed.
    EXPECT_EQ(rig.output.cycles.front().lines.front(), acquisition::WrongCountLine(2, 8));
  }
}

// A name call with a nonzero status prints one line for that board before the cycles, showing the
// status in decimal and in hex. Status 0 counts as a name whatever its bytes. Counts of 16 make
// the cycles print nothing, so only these lines appear.
TEST(RunCheck, NamesEveryBoardWhoseNameCallFailedBeforeAnyCycle) {
  struct TRow {
    std::vector<cli::TBoardRange> boards;
    bool timestamps;
    std::vector<std::string> first;  // the lines before the first cycle's
  };
  // clang-format off
  const TRow rows[] = {
      {{{0, 0}}, false, {}},
      {{{1, 1}}, false, {"board 1: <Error 3758096401 from BRD_GetName> (status 0xE0000011)"}},
      {{{0, 3}}, true,  {"2026-12-16T05:36:27.000Z board 1: <Error 3758096401 from BRD_GetName> (status 0xE0000011)",
                         "2026-12-16T05:36:27.000Z board 3: <Error 1 from BRD_GetName> (status 0x00000001)"}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.board.highest = 3;
    rig.board.names[1] = {.status = 0xE0000011, .bytes = ""};
    rig.board.names[2] = {.status = 0,
                          .bytes = "<Error 5 from BRD_GetName>"};  // a name, however it reads
    rig.board.names[3] = {.status = 1, .bytes = ""};
    rig.board.counts = {16};
    rig.Run({.boards = row.boards, .cycles = 1, .timestamps = row.timestamps});
    ASSERT_EQ(rig.output.lines.size(), row.first.size()) << row.first.size();
    EXPECT_THAT(rig.output.lines, ElementsAreArray(row.first));
    for (const cli::TBoardRecord& board : rig.run.boards) {
      // Each board's record keeps the name status, 0 when the call succeeded.
      EXPECT_EQ(board.nameStatus, board.index == 1 ? 0xE0000011 : board.index == 3 ? 1 : 0);
      EXPECT_EQ(board.cycles, 1);  // tested all the same
    }
  }
}

// Boards 1 and 3 alternate within each round, so the counts list goes board 1, board 3, board 1,
// and so on. Board 3 gets 2 seven times and 12 last, which gives 8 wrong, 7 short and 1 over.
TEST(RunCheck, RecordsEachBoardsCountsWordsAndFirstWrongCycles) {
  TRig rig;
  rig.board.highest = 3;
  rig.board.config = 0;  // 8 words expected
  // Per start write: boards 1 and 3 alternate; board 3's cycles are short.
  rig.board.counts = {8, 2, 8, 2, 8, 2, 8, 2, 8, 2, 8, 2, 8, 2, 8, 12};
  rig.Run({
      .boards = {{1, 1}, {3, 3}},
        .cycles = 8
  });

  ASSERT_EQ(rig.run.boards.size(), 2u);
  const cli::TBoardRecord& one = rig.run.boards[0];
  const cli::TBoardRecord& three = rig.run.boards[1];
  EXPECT_EQ(one.cycles, 8);
  EXPECT_EQ(one.wrongCount, 0);
  EXPECT_EQ(three.cycles, 8);
  EXPECT_EQ(three.wrongCount, 8);
  EXPECT_EQ(three.shortfalls, 7);
  EXPECT_EQ(three.excesses, 1);
  // Only the first KeptWrongCycles wrong cycles are kept. Cycles are numbered from 1, so the fifth
  // kept entry is cycle 5.
  ASSERT_EQ(three.firstWrong.size(), cli::KeptWrongCycles);
  EXPECT_EQ(three.firstWrong[4].cycle, 5);
  EXPECT_EQ(three.firstWrong[0].count, 2u);
  EXPECT_EQ(three.firstWrong[0].expected, 8u);
  // output.cycles[1] is the second start overall, board 3's first cycle.
  EXPECT_EQ(three.firstWrong[0].startUtc, cli::UtcText(rig.output.cycles[1].startUtcNs));
  EXPECT_THAT(three.firstWrong[0].lines, ElementsAreArray(ShortCycleLines()));

  // The words each cycle read, as the board delivered them.
  ASSERT_EQ(rig.output.cycles.size(), 16u);
  // Board 3 is at position 1 in each round, and this is its first cycle.
  const support::TCycleSeen& shortCycle = rig.output.cycles[1];
  EXPECT_EQ(shortCycle.position, 1u);
  EXPECT_EQ(shortCycle.cycle, 1);
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i <= 8; ++i) {  // 2 read, then up to the expected count
    words.push_back(0x00010000u | (i * 100));
  }
  EXPECT_THAT(shortCycle.words, ElementsAreArray(words));
  EXPECT_EQ(rig.output.cycles[0].words.size(), 8u);
  EXPECT_EQ(rig.output.cycles[15].words.size(), 12u);
}

// A round lasts boards × cycleMs, and the boundaries it passes are counted, except after the last
// round, which waits for nothing. With 3 boards at 40 ms, rounds run 0–120 and 200–320, skipping
// 100 and 300; the round at 400–520 adds none, so the count is 2.
TEST(RunCheck, CountsTheBoundariesThatLongRoundsSkipped) {
  struct TRow {
    int64_t intervalMs;
    int64_t boards;
    int64_t cycleMs;  // of every board's cycle
    int64_t skipped;  // in three rounds
  };
  // clang-format off
  const TRow rows[] = {
      {100, 2, 40,  0},
      {100, 3, 40,  2},  // 120 ms a round: 100 and 300 skipped... one a round but the last
      {100, 1, 250, 4},
      {0,   4, 10,  0},  // back to back: no boundaries
  };
  // clang-format on
  for (const TRow& row : rows) {
    TRig rig;
    rig.board.highest = 3;
    rig.board.onCycleStart = [&] { rig.clock.now += row.cycleMs * NsPerMs; };
    rig.Run({.boards = {{0, static_cast<int32_t>(row.boards - 1)}},
             .cycles = 3,
             .intervalMs = row.intervalMs});
    EXPECT_EQ(rig.run.skippedBoundaries, row.skipped) << row.boards << " " << row.cycleMs;
  }
}

// The callback sees board.cycles, the total of start writes over all boards. With Signal at 4,
// round one gives each board a cycle and board 0 starts a fourth; the check before board 1 then
// stops the run, giving {2, 1, 1}. At 0 the stop comes before any setup.
TEST(RunCheck, AStopIsLookedAtBeforeEveryBoardsCycle) {
  struct TRow {
    cli::TStop stop;
    int stopAtStart;              // the start write after which the stop comes; 0: at once
    std::vector<int64_t> cycles;  // per board
    std::string reason;
  };
  // clang-format off
  const TRow rows[] = {
      {cli::TStop::Signal,     4, {2, 1, 1}, "signal"},
      {cli::TStop::WriteError, 1, {1, 0, 0}, "write error"},
      {cli::TStop::WriteError, 0, {0, 0, 0}, "write error"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TJournal journal;
    support::TFakeBoard board(&journal);
    board.highest = 2;
    support::TInstantCounter counter;
    support::TManualClock clock;
    support::TRecordingCheckOutput output;
    cli::TRunRecord run;
    const TOptions options{.cycles = 5};
    const std::vector<int32_t> tested = {0, 1, 2};
    const cli::TRunSetup setup{board, counter, clock, options, tested};
    cli::RunCheck(run, setup, output,
                  [&] { return board.cycles >= row.stopAtStart ? row.stop : cli::TStop::None; });
    std::vector<int64_t> cycles;
    for (const cli::TBoardRecord& record : run.boards) {
      cycles.push_back(record.cycles);
    }
    EXPECT_THAT(cycles, ElementsAreArray(row.cycles)) << row.reason;
    EXPECT_EQ(cli::EndReasonWord(run.endReason), row.reason);
    EXPECT_EQ(output.starts, 1);
    // A stop before the first cycle: no board is set up.
    const bool setUp = std::find(journal.begin(), journal.end(), "BRD_Reset(0)") != journal.end();
    EXPECT_EQ(setUp, row.stopAtStart > 0);
  }
}

// Times are cut toward the earlier millisecond, so -1 ns gives the last millisecond of 1969 rather
// than 00:00:00.000.
TEST(UtcText, IsRfc3339WithMilliseconds) {
  struct TRow {
    int64_t ns;
    std::string text;
  };
  // clang-format off
  const TRow rows[] = {
      {0,                          "1970-01-01T00:00:00.000Z"},
      {1'797'399'380'123'999'999,  "2026-12-16T05:36:20.123Z"},  // cut, not rounded
      {951'782'400'000'000'000,    "2000-02-29T00:00:00.000Z"},
      {-1,                         "1969-12-31T23:59:59.999Z"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(cli::UtcText(row.ns), row.text);
  }
}

// A 180 s wait is split so the output is woken no more than WakeEveryNs apart, with the last wake
// at the boundary itself; both cycles still run.
TEST(RunCheck, ALongWaitWakesTheOutputAtLeastEverySecond) {
  TRig rig;
  rig.Run({.cycles = 2, .intervalMs = 180'000});
  ASSERT_FALSE(rig.output.waits.empty());
  int64_t last = 0;
  for (const int64_t wait : rig.output.waits) {
    EXPECT_LE(wait - last, cli::WakeEveryNs);
    last = wait;
  }
  EXPECT_EQ(rig.output.waits.back(), 180 * 1000 * NsPerMs);
  EXPECT_EQ(rig.board.cycles, 2);
}

}  // namespace

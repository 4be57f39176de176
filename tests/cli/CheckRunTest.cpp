#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "CheckRun.h"
#include "FakeBoard.h"
#include "InstantCounter.h"
#include "LineFormat.h"
#include "RecordingPanes.h"
#include "TestCycle.h"

using cli::TOptions;
using cli::TSummary;
using testing::Each;
using testing::ElementsAreArray;

namespace {

constexpr int64_t NsPerMs = 1'000'000;

// The setup calls and the cycles' start writes, in order.
std::vector<std::string> SetupAndStarts(const support::TJournal& journal) {
  std::vector<std::string> calls;
  for (const std::string& call : journal) {
    if (!call.starts_with("PIO_") || call.ends_with(",0x0,0x40)")) {
      calls.push_back(call);
    }
  }
  return calls;
}

struct TRig {
  TRig() { board.highest = 1; }
  support::TJournal journal;
  support::TFakeBoard board{&journal};
  support::TInstantCounter counter;
  support::TManualClock clock;
  support::TRecordingCheckOutput output;
  bool stop = false;

  TSummary Run(const TOptions& options) {
    return cli::RunCheck(board, counter, clock, options, U'.', output, [this] { return stop; });
  }
};

TEST(BoardIndexError, AcceptsOnlyTheIndicesTheLibraryReports) {
  struct Row {
    int32_t highest;
    int32_t board;
    std::string error;  // empty: accepted
  };
  // clang-format off
  const Row rows[] = {
      {1,  0,  ""},
      {1,  1,  ""},
      {0,  0,  ""},
      {1,  2,  "board 2 is not reported by the library (it reports boards 0 to 1)"},
      {0,  1,  "board 1 is not reported by the library (it reports board 0 only)"},
      {-1, 0,  "board 0 is not reported by the library (it reports no boards)"},
      {3,  -1, "board -1 is not reported by the library (it reports boards 0 to 3)"},
  };
  // clang-format on
  for (const Row& row : rows) {
    support::TFakeBoard board;
    board.highest = row.highest;
    EXPECT_EQ(cli::BoardIndexError(board, row.board).value_or(""), row.error)
        << row.highest << " " << row.board;
  }
}

TEST(RunCheck, SendsWhatGoSendsThenRunsTheCycles) {
  struct Row {
    int32_t board;
    bool differential;
    std::vector<std::string> calls;
  };
  // clang-format off
  const Row rows[] = {
      {0, false, {"BRD_Reset(0)", "ADC_SetDifferential(0,0)",  "ADC_SetRate(0,0,0.000000)",
                  "PIO_Out32(0,0x0,0x40)", "PIO_Out32(0,0x0,0x40)"}},
      {1, true,  {"BRD_Reset(1)", "ADC_SetDifferential(1,-1)", "ADC_SetRate(1,0,0.000000)",
                  "PIO_Out32(1,0x0,0x40)", "PIO_Out32(1,0x0,0x40)"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    TRig rig;
    rig.Run({.board = row.board, .differential = row.differential, .cycles = 2});
    EXPECT_THAT(SetupAndStarts(rig.journal), ElementsAreArray(row.calls)) << row.board;
  }
}

TEST(RunCheck, CommandsCarryTheBoardAndRangeOfTheOptions) {
  for (const int32_t range : {0, 6, 7}) {
    TRig rig;
    rig.Run({.board = 1, .rangeCode = range, .cycles = 2});
    EXPECT_EQ(rig.board.commandRanges.size(), 2u * 16);
    EXPECT_THAT(rig.board.commandRanges, Each(static_cast<uint32_t>(range)));
    EXPECT_THAT(rig.board.commandBoards, Each(1));
  }
}

TEST(RunCheck, TalliesWrongCountsAsShortfallsAndExcesses) {
  struct Row {
    uint32_t config;
    std::vector<uint32_t> counts;  // per cycle, the last repeats
    int64_t cycles;
    TSummary summary;
  };
  // clang-format off
  const Row rows[] = {
      {0x800, {16},              3, {3, 0, 0, 0}},
      {0x800, {15},              2, {2, 2, 2, 0}},
      {0x800, {17, 16, 0, 40},   4, {4, 3, 1, 2}},
      {0x800, {0xFFFFFFFF},      1, {1, 1, 0, 1}},  // read as negative: nothing read
      {0x000, {8},               2, {2, 0, 0, 0}},  // 4 channels: 8 expected
      {0x000, {16, 7},           3, {3, 3, 2, 1}},
  };
  // clang-format on
  for (const Row& row : rows) {
    TRig rig;
    rig.board.config = row.config;
    rig.board.counts = row.counts;
    const TSummary summary = rig.Run({.cycles = row.cycles});
    EXPECT_EQ(summary, row.summary) << row.cycles;
    // The tally after every cycle, the last one being the summary.
    ASSERT_EQ(rig.output.tallies.size(), static_cast<size_t>(row.cycles));
    EXPECT_EQ(rig.output.tallies.back(), summary);
    for (size_t i = 0; i < rig.output.tallies.size(); ++i) {
      EXPECT_EQ(rig.output.tallies[i].cycles, static_cast<int64_t>(i + 1));
    }
  }
}

// A right cycle and a short one on a 4-channel board: 8 expected, 2 delivered.
std::vector<std::string> ShortCycleLines() {
  const auto word = [](uint32_t i) { return 0x00010000u | (i * 100); };
  std::vector<std::string> lines = {acquisition::WrongCountLine(2, 8)};
  for (uint32_t i = 0; i < 2; ++i) {
    lines.push_back(acquisition::SampleLine(static_cast<int32_t>(i), word(i), U'.'));
  }
  for (uint32_t i = 2; i <= 8; ++i) {
    lines.push_back(acquisition::BeyondDepthLine(static_cast<int32_t>(i), word(i), U'.'));
  }
  return lines;
}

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
    acquisition::RunTestCycle(board, panes, counter, U'.');
  }
  ASSERT_FALSE(panes.log.empty());
  EXPECT_THAT(rig.output.lines, ElementsAreArray(panes.log));

  const std::vector<std::string> shortCycle = ShortCycleLines();
  EXPECT_THAT(std::vector(rig.output.lines.begin(), rig.output.lines.begin() + 10),
              ElementsAreArray(shortCycle));
}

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

TEST(RunCheck, StartsCyclesOnIntervalBoundariesWithoutCatchingUp) {
  struct Row {
    int64_t intervalMs;
    std::vector<int64_t> lengthsMs;  // how long each cycle takes
    std::vector<int64_t> startsMs;   // from the start of the run
  };
  // clang-format off
  const Row rows[] = {
      {100, {0, 0, 0},        {0, 100, 200}},
      {100, {30, 30, 30},     {0, 100, 200}},
      {100, {250, 10, 10},    {0, 300, 400}},  // 100 and 200 are skipped, not made up
      {100, {100, 0},         {0, 100}},       // ends on a boundary: the next starts at once
      {100, {101, 199, 0},    {0, 200, 400}},
      {40,  {0, 0, 0},        {0, 40, 80}},
      {0,   {5, 5, 5},        {0, 5, 10}},     // back to back
  };
  // clang-format on
  for (const Row& row : rows) {
    TRig rig;
    const int64_t origin = rig.clock.now;
    std::vector<int64_t> starts;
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

TEST(RunCheck, ATimedRunStartsNoCycleAtOrAfterItsEnd) {
  struct Row {
    int64_t intervalMs;
    int64_t durationMs;
    int64_t lengthMs;  // of every cycle
    std::optional<int64_t> cycleLimit;
    int64_t cycles;
  };
  // clang-format off
  const Row rows[] = {
      {100, 1000, 0,   {},  10},  // 0, 100, ... 900
      {100, 1001, 0,   {},  11},
      {100, 1000, 250, {},  4},   // 0, 300, 600, 900
      {100, 50,   0,   {},  1},
      {0,   100,  30,  {},  4},   // 0, 30, 60, 90
      {100, 1000, 0,   3,   3},   // the first limit reached ends the run
      {100, 200,  0,   9,   2},
  };
  // clang-format on
  for (const Row& row : rows) {
    TRig rig;
    rig.board.onCycleStart = [&] { rig.clock.now += row.lengthMs * NsPerMs; };
    const TSummary summary = rig.Run(
        {.cycles = row.cycleLimit, .durationMs = row.durationMs, .intervalMs = row.intervalMs});
    EXPECT_EQ(summary.cycles, row.cycles) << row.intervalMs << " " << row.durationMs;
    EXPECT_FALSE(summary.interrupted);
  }
}

TEST(RunCheck, AStopRequestEndsTheRunAfterTheCurrentCycle) {
  struct Row {
    int stopInCycle;  // 0: before the run
    int64_t cycleLimit;
    int64_t cycles;
    bool interrupted;
  };
  // clang-format off
  const Row rows[] = {
      {2, 5, 2, true},
      {0, 5, 0, true},
      {3, 3, 3, false},  // the run was over anyway
  };
  // clang-format on
  for (const Row& row : rows) {
    TRig rig;
    rig.stop = row.stopInCycle == 0;
    rig.board.onCycleStart = [&] { rig.stop = rig.stop || rig.board.cycles == row.stopInCycle; };
    const TSummary summary = rig.Run({.cycles = row.cycleLimit});
    EXPECT_EQ(summary.cycles, row.cycles) << row.stopInCycle;
    EXPECT_EQ(summary.interrupted, row.interrupted) << row.stopInCycle;
    EXPECT_EQ(rig.board.cycles, row.cycles);
  }
}

TEST(RunCheck, AStopRequestDuringTheWaitEndsItAtOnce) {
  // A clock whose sleep ends early, as a signal ends it.
  class TSignalledClock final : public cli::TClock {
   public:
    bool* stop = nullptr;
    int64_t now = 0;
    int sleeps = 0;
    int64_t NowNs() override { return now; }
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
  const TSummary summary =
      cli::RunCheck(board, counter, clock, {.cycles = 5}, U'.', output, [&] { return stop; });
  EXPECT_EQ(summary, (TSummary{1, 0, 0, 0, true}));
  EXPECT_EQ(clock.sleeps, 1);
}

}  // namespace

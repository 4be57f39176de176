#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "FakeBoard.h"
#include "InstantCounter.h"
#include "LineFormat.h"
#include "RecordingPanes.h"
#include "TestCycle.h"

using namespace acquisition;
using support::Hex;
using testing::ElementsAreArray;

namespace {

TEST(TicksPerMicrosecond, RoundsToNearestTiesToEvenInIntegers) {
  struct TRow {
    int64_t frequency;
    int64_t ticks;
  };
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  // clang-format off
  const TRow rows[] = {
      {0,                    0},
      {499'999,              0},
      {500'000,              0},              // 0.5: ties to even
      {500'001,              1},
      {1'500'000,            2},              // 1.5: ties to even
      {2'500'000,            2},
      {3'579'545,            4},              // a classic PC timer
      {10'000'000,           10},
      {1'000'000'000,        1000},           // the monotonic clock
      {9'223'372'036'854'499'999, 9'223'372'036'854},  // a double would not
      {9'223'372'036'854'500'001, 9'223'372'036'855},  // tell these two apart
      {Max,                  9'223'372'036'855},
      {-1'500'000,           -2},
      {-2'500'000,           -2},
      {Min,                  -9'223'372'036'855},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(TicksPerMicrosecond(row.frequency), row.ticks) << row.frequency;
  }
}

TEST(MicroDelay, WaitsUntilTheDeadlineHasPassed) {
  struct TRow {
    int64_t start;
    int64_t ticksPerUs;
    int64_t reads;  // one for "now", then one per check
  };
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  // clang-format off
  const TRow rows[] = {
      {0,         10, 1 + 300},
      {Max - 100, 10, 1 + 300},   // the deadline wraps past the counter's end
      {-5,        1,  1 + 30},
      {0,         0,  2},         // a slow counter: every wait ends at once
      {0,         -3, 2},
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TInstantCounter counter;
    counter.now = row.start;
    MicroDelay(counter, 30, row.ticksPerUs);
    EXPECT_EQ(counter.reads, row.reads) << row.start << " " << row.ticksPerUs;
  }
}

// The cycle's form of the wait: work between Start and Finish is part of it.
TEST(MicroDelay, CountsTheWorkBetweenStartAndFinish) {
  struct TRow {
    int64_t start;
    int64_t work;   // ticks that pass between Start and Finish
    int64_t reads;  // by Finish
  };
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  // clang-format off
  const TRow rows[] = {
      {0,         0,   300},
      {0,         100, 200},
      {0,         300, 1},    // the work took the whole wait: one look, no spin
      {0,         900, 1},
      {Max - 100, 250, 50},   // the deadline wraps past the counter's end
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TInstantCounter counter;
    counter.now = row.start;
    TMicroDelay delay(counter, 30, 10);
    delay.Start();
    counter.now =
        static_cast<int64_t>(static_cast<uint64_t>(counter.now) + static_cast<uint64_t>(row.work));
    counter.reads = 0;
    delay.Finish();
    EXPECT_EQ(counter.reads, row.reads) << row.start << " " << row.work;
  }
}

TEST(CommandWord, MasksTheConfigurationAndAddsChannelAndRange) {
  struct TRow {
    uint32_t config;
    int32_t range;
    uint32_t channel;
    uint32_t word;
  };
  // clang-format off
  const TRow rows[] = {
      {0x00000000, 1, 0, 0x00030080},
      {0x00000000, 1, 1, 0x00032080},   // 4-channel layout: channel in bits 13-14
      {0x00000000, 1, 3, 0x00036080},
      {0xFFFFFFFF, 0, 0, 0xFFFF8C5F},   // bit 5, range and channel fields cleared
      {0xFFFFFFFF, 0, 1, 0xFFFF9C5F},   // 8-channel layout: channel in bits 12-14
      {0xFFFFFFFF, 0, 7, 0xFFFFFC5F},
      {0x00000800, 6, 5, 0x00035B00},   // reserved range code travels as it is
      {0x00000800, 7, 7, 0x00037B80},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(CommandWord(row.config, row.channel, row.range), row.word)
        << Hex(row.config) << " ch " << row.channel;
  }
  EXPECT_EQ(ChannelsPerConverter(0x800), 8u);
  EXPECT_EQ(ChannelsPerConverter(0xFFFFF7FF), 4u);
}

// The sample pane as the window starts: the cycle must empty it.
support::TRecordingPanes DesignTimePanes() {
  support::TRecordingPanes panes;
  panes.samples = {"CH 0", "CH 1"};
  return panes;
}

struct TCycleRun {
  support::TJournal journal;
  support::TFakeBoard board{&journal};
  support::TRecordingPanes panes = DesignTimePanes();
  support::TInstantCounter counter{&journal};
  int32_t boardIndex = 0;
  int32_t rangeCode = 1;

  TCycleOutcome Run() { return RunTestCycle(board, boardIndex, rangeCode, panes, counter, U'.'); }
};

// The whole call sequence of a cycle with a correct count, waits included.
TEST(TestCycle, CallSequence) {
  struct TRow {
    int32_t board;
    uint32_t config;
    int32_t range;
  };
  // clang-format off
  const TRow rows[] = {
      {0,  0x00000800, 1},   // 8 channels per converter
      {1,  0x00000000, 1},   // 4 channels per converter
      {-1, 0xFFFFFFFF, 6},   // no board selected: -1 passed on; reserved range
  };
  // clang-format on
  for (const TRow& row : rows) {
    TCycleRun cycle;
    cycle.boardIndex = row.board;
    cycle.rangeCode = row.range;
    cycle.board.config = row.config;
    const uint32_t channels = (row.config & 0x800) != 0 ? 8 : 4;
    cycle.board.count = 2 * channels;
    cycle.Run();

    const std::string b = std::to_string(row.board) + ",";
    std::vector<std::string> expected = {"PIO_In32(" + b + "0x38)", "PIO_Out32(" + b + "0x0,0x40)"};
    const auto wait = [&] { expected.insert(expected.end(), {"tick", "tick"}); };
    wait();
    for (const uint32_t reg : {0x38u, 0x3Cu}) {
      for (uint32_t ch = 0; ch < channels; ++ch) {
        expected.push_back("PIO_Out32(" + b + Hex(reg) + "," +
                           Hex(CommandWord(row.config, ch, row.range)) + ")");
        wait();
      }
    }
    expected.push_back("PIO_In32(" + b + "0x28)");
    wait();
    for (uint32_t i = 0; i < 2 * channels; ++i) {
      expected.push_back("PIO_In32(" + b + "0x30)");
      wait();
    }
    EXPECT_THAT(cycle.journal, ElementsAreArray(expected)) << row.board;
    EXPECT_EQ(cycle.panes.samples.size(), 2 * channels);
    EXPECT_TRUE(cycle.panes.log.empty());
  }
}

// What each count leaves in the panes, and how many words it reads.
TEST(TestCycle, CountCases) {
  struct TRow {
    uint32_t config;
    uint32_t count;
    uint32_t read;                   // sample lines: words read under the count
    std::optional<int64_t> skipped;  // "...skipping remaining readings (N)"
    uint32_t beyond;                 // beyond-depth lines, from index `count`
  };
  // clang-format off
  const TRow rows[] = {
      {0x800, 16,         16, {},           0},
      {0x800, 0,          0,  {},           17},  // indices 0 to 16
      {0x800, 1,          1,  {},           16},
      {0x800, 14,         14, {},           3},   // indices 14, 15, 16
      {0x800, 17,         17, {},           0},
      {0x800, 31,         31, {},           0},
      {0x800, 32,         32, {},           0},   // all 32 read: nothing skipped
      {0x800, 33,         32, 1,            0},
      {0x800, 40,         32, 8,            0},
      {0x800, 0x80000000, 32, 2147483616,   0},   // the largest count still read
      {0x800, 0x80000001, 0,  {},           0},   // negative as signed: no readout
      {0x800, 0x90000000, 0,  {},           0},
      {0x800, 0xFFFFFFFF, 0,  {},           0},
      {0x000, 8,          8,  {},           0},
      {0x000, 7,          7,  {},           2},   // indices 7 and 8
      {0x000, 16,         16, {},           0},
  };
  // clang-format on
  for (const TRow& row : rows) {
    TCycleRun cycle;
    cycle.board.config = row.config;
    cycle.board.count = row.count;
    const TCycleOutcome outcome = cycle.Run();

    const uint32_t expectedCount = (row.config & 0x800) != 0 ? 16 : 8;
    EXPECT_EQ(outcome.count, row.count);
    EXPECT_EQ(outcome.expected, expectedCount);
    const bool wrong = row.count != expectedCount;
    std::vector<std::string> samples;
    std::vector<std::string> log;
    if (wrong) {
      log.push_back(WrongCountLine(row.count, expectedCount));
    }
    uint32_t word = 0;
    for (uint32_t i = 0; i < row.read; ++i) {
      samples.push_back(SampleLine(static_cast<int32_t>(i), cycle.board.word(word++), U'.'));
      if (wrong) {
        log.push_back(samples.back());
      }
    }
    if (row.skipped) {
      log.push_back(SkippingLine(*row.skipped));
    }
    for (uint32_t i = row.count; i < row.count + row.beyond; ++i) {
      samples.push_back(BeyondDepthLine(static_cast<int32_t>(i), cycle.board.word(word++), U'.'));
      log.push_back(samples.back());
    }
    EXPECT_THAT(cycle.panes.samples, ElementsAreArray(samples)) << row.count;
    EXPECT_THAT(cycle.panes.log, ElementsAreArray(log)) << row.count;

    const int64_t writes = 1 + expectedCount;
    const int64_t waits = writes + 1 + row.read + row.beyond;
    EXPECT_EQ(cycle.counter.reads, 2 * waits) << row.count;
  }
}

TEST(TestCycle, ShortfallPanesInFull) {
  TCycleRun cycle;
  cycle.board.config = 0;
  cycle.board.count = 2;
  cycle.board.word = [](uint32_t i) { return i == 3 ? 0x00060000u : 0x00010FA0u + i; };
  cycle.panes.log = {"typed by the operator"};
  cycle.Run();
  const char* const samples[] = {
      "Ch  0:  1.2500000 V    10FA0",
      "Ch  1:  1.2503125 V    10FA1",
      "--- beyond Depth: Ch  2:  1.2506250 V    10FA2",
      "--- beyond Depth: Ch  3:        NAN V    60000",
      "--- beyond Depth: Ch  4:  1.2512500 V    10FA4",
      "--- beyond Depth: Ch  5:  1.2515625 V    10FA5",
      "--- beyond Depth: Ch  6:  1.2518750 V    10FA6",
      "--- beyond Depth: Ch  7:  1.2521875 V    10FA7",
      "--- beyond Depth: Ch  8:  1.2525000 V    10FA8",
  };
  EXPECT_THAT(cycle.panes.samples, ElementsAreArray(samples));
  std::vector<std::string> log = {"typed by the operator",
                                  "Error, FIFO has wrong amount of data: 2 != 8"};
  log.insert(log.end(), std::begin(samples), std::end(samples));
  EXPECT_THAT(cycle.panes.log, ElementsAreArray(log));
}

TEST(TestCycle, LinesUseTheGivenSeparatorAndTheWordsOwnRange) {
  TCycleRun cycle;
  cycle.rangeCode = 6;  // commands say reserved, the words say otherwise
  cycle.board.count = 1;
  cycle.board.word = [](uint32_t) { return 0x00010FA0u; };
  RunTestCycle(cycle.board, cycle.boardIndex, cycle.rangeCode, cycle.panes, cycle.counter,
               U'\u066B');
  EXPECT_EQ(cycle.panes.samples.front(), "Ch  0:  1\u066B2500000 V    10FA0");
}

// The cycle's work runs inside its waits: from one register access to the
// next never less than 30 us, and no more when the panes take 25 us a line.
TEST(TestCycle, WorkRunsInsideTheWaits) {
  struct TRow {
    uint32_t count;
    int64_t appendTicks;  // what each pane append costs, at 1000 ticks per us
  };
  // clang-format off
  const TRow rows[] = {
      {16, 0},
      {16, 25'000},
      {40, 25'000},   // wrong count: every line goes to both panes
      {3,  29'000},   // shortfall
  };
  // clang-format on
  for (const TRow& row : rows) {
    TCycleRun cycle;
    cycle.counter.frequency = 1'000'000'000;
    cycle.counter.step = 100;
    cycle.board.count = row.count;
    std::vector<int64_t> accesses;
    cycle.board.onCall = [&] { accesses.push_back(cycle.counter.now); };
    cycle.panes.onAppend = [&] { cycle.counter.now += row.appendTicks; };
    cycle.Run();
    ASSERT_GT(accesses.size(), 18u);
    int64_t longest = 0;
    // From the cycle-start write on; the configuration read has no wait of its own.
    for (size_t i = 2; i < accesses.size(); ++i) {
      const int64_t gap = accesses[i] - accesses[i - 1];
      EXPECT_GE(gap, 30'000) << row.count << " access " << i;
      longest = std::max(longest, gap);
    }
    // A line's work fits its wait: the gaps stay within a few counter steps
    // of 30 us, except where a wrong count puts two appends into one wait.
    const int64_t slack = row.count == 16 ? 300 : 2 * row.appendTicks;
    EXPECT_LE(longest, 30'000 + slack) << row.count;
    EXPECT_GE(cycle.counter.now - accesses.back(), 30'000) << "the last access waits too";
  }
}

// A failure ends the cycle at the failing call; what was written stays.
TEST(TestCycle, FailureEndsTheCycleAndReachesTheCaller) {
  struct TRow {
    int throwAtCall;
    size_t samples;
    size_t logLines;
  };
  // Calls: 1 config read, 2 start write, 3-18 commands, 19 count read, 20+ data reads.
  // clang-format off
  const TRow rows[] = {
      {1,  0, 0},   // the configuration read
      {10, 0, 0},   // a command write
      {19, 0, 0},   // the count read
      {22, 2, 3},   // the third data read: error line and two samples stay
  };
  // clang-format on
  for (const TRow& row : rows) {
    TCycleRun cycle;
    cycle.board.count = 14;
    cycle.board.throwAtCall = row.throwAtCall;
    EXPECT_THROW(cycle.Run(), std::runtime_error);
    EXPECT_EQ(cycle.panes.samples.size(), row.samples) << row.throwAtCall;
    EXPECT_EQ(cycle.panes.log.size(), row.logLines) << row.throwAtCall;
    int boardCalls = 0;
    for (const std::string& event : cycle.journal) {
      boardCalls += event != "tick";
    }
    EXPECT_EQ(boardCalls, row.throwAtCall);
  }
}

}  // namespace

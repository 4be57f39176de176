// The board set behind the C operations: indices, names and cycles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CycleDriver.h"
#include "Simulator.h"

namespace {

using namespace simulator;

// The default scenario holds two boards. One cycle yields 16 words on board 0 and 8 on board 1.
// Bit 0x800 of the word at offset 0x38 is expected set on board 0 and clear on board 1. Each name
// must contain "imulated" and the byte 0xB1, which lies above ASCII.
TEST(SimulatorTest, DefaultSetHasAnEightAndAFourChannelBoard) {
  TSimulator sim(DefaultScenario());
  EXPECT_EQ(sim.GetHighestBoardIndex(), 1);
  EXPECT_NE(sim.In32(0, 0x38) & 0x800, 0u);
  EXPECT_EQ(sim.In32(1, 0x38) & 0x800, 0u);
  EXPECT_EQ(simulator::RunCycle(sim, 0, 1).words.size(), 16u);
  EXPECT_EQ(simulator::RunCycle(sim, 1, 1).words.size(), 8u);
  for (int64_t board : {0, 1}) {
    char name[260] = {};
    uint32_t length = 260;
    // A 260-byte buffer is expected to hold each default name plus its NUL, so StatusOk is
    // required.
    ASSERT_EQ(sim.GetName(board, 260, name, &length), StatusOk);
    const std::string text(name, length);
    EXPECT_NE(text.find("imulated"), std::string::npos) << text;
    EXPECT_NE(text.find('\xB1'), std::string::npos) << text;
    // strlen matching length shows that GetName writes a NUL right after the name and that the
    // name itself has no NUL inside.
    EXPECT_EQ(std::strlen(name), length);
  }
}

// The indices cover negative, one past the highest, 2^32 (whose low 32 bits are 0, so a truncating
// index check would wrongly reach board 0) and both extremes. Each index gets a fresh simulator,
// so one case's effects cannot carry into the next. Reads must return all ones at every offset
// tried, and every other call must return StatusInvalidBoard.
TEST(SimulatorTest, InvalidIndicesAnswerLikeNoBoard) {
  for (int64_t board : {int64_t{-1}, int64_t{2}, int64_t{1} << 32, INT64_MIN, INT64_MAX}) {
    TSimulator sim(DefaultScenario());
    for (uint32_t offset : {0x00u, 0x28u, 0x30u, 0x38u, 0x3Cu}) {
      EXPECT_EQ(sim.In32(board, offset), 0xFFFFFFFFu) << board;
    }
    EXPECT_EQ(sim.Out32(board, 0x00, 0x40), StatusInvalidBoard);
    EXPECT_EQ(sim.Reset(board), StatusInvalidBoard);
    EXPECT_EQ(sim.SetDifferential(board, -1), StatusInvalidBoard);
    EXPECT_EQ(sim.SetRate(board, 0, 0.0), StatusInvalidBoard);
    char name[8] = "xxxxxxx";
    uint32_t length = 99;
    EXPECT_EQ(sim.GetName(board, sizeof name, name, &length), StatusInvalidBoard);
    // Even for a missing board, GetName sets length to 0 and writes a NUL at name[0], so the
    // caller's buffer reads as empty.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(sim.Cycle(board), 0u);  // the start write went nowhere
  }
}

// n is the default name's length. With capacity n + 1 the name fits with its NUL. With capacity n,
// only n - 1 bytes fit before the NUL and the status is StatusBufferTooSmall. With capacity 0
// nothing is written.
TEST(SimulatorTest, NameNeverPassesTheCapacity) {
  TSimulator sim(DefaultScenario());
  const std::string full = DefaultBoard(0).name;
  const auto n = static_cast<uint32_t>(full.size());
  struct TRow {
    uint32_t capacity;
    uint32_t status;
    uint32_t copied;  // name bytes before the NUL
  };
  // clang-format off
  const TRow rows[] = {
      {260,   StatusOk,             n},
      {n + 1, StatusOk,             n},      // exactly fits with its NUL
      {n,     StatusBufferTooSmall, n - 1},  // truncated, still terminated
      {1,     StatusBufferTooSmall, 0},
      {0,     StatusBufferTooSmall, 0},      // nothing written at all
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The 'Z' fill is a sentinel: any byte written at or past the capacity shows up in the check
    // at the end of the loop.
    std::string buffer(300, 'Z');
    uint32_t length = 260;
    EXPECT_EQ(sim.GetName(0, row.capacity, buffer.data(), &length), row.status) << row.capacity;
    // length reports the full name length in every row, even a truncated one, so a caller can
    // retry with length + 1 bytes.
    EXPECT_EQ(length, n);
    EXPECT_EQ(buffer.substr(0, row.copied), full.substr(0, row.copied));
    // With capacity 0 no NUL may be written, so the terminator is checked only when there is room
    // for it.
    if (row.capacity > 0) {
      EXPECT_EQ(buffer[row.copied], '\0');
    }
    // For example, with capacity 1 only buffer[0] becomes the NUL, and everything from index 1 on
    // must still be 'Z'.
    EXPECT_EQ(buffer.find_first_not_of('Z', row.capacity), std::string::npos) << row.capacity;
  }
}

// With a null name, GetName returns StatusNullPointer but still reports the length. With a null
// length pointer, it leaves the name untouched. When both are null and the board is invalid, the
// board check comes first and gives StatusInvalidBoard.
TEST(SimulatorTest, NullNameOrLengthIsRefused) {
  TSimulator sim(DefaultScenario());
  uint32_t length = 0;
  EXPECT_EQ(sim.GetName(0, 260, nullptr, &length), StatusNullPointer);
  EXPECT_EQ(length, DefaultBoard(0).name.size());
  char name[4] = "abc";
  EXPECT_EQ(sim.GetName(0, sizeof name, name, nullptr), StatusNullPointer);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(sim.GetName(-1, 0, nullptr, nullptr), StatusInvalidBoard);
}

// Board 0 receives 0x40 and 0x41 at offset 0x00, which both count. It also receives 0x20, whose
// 0x40 bit is clear, and 0x40 at offset 0x04, which do not. So board 0 reaches 2 while board 1's
// single start write gives 1.
TEST(SimulatorTest, EachBoardCountsItsOwnStartWrites) {
  TSimulator sim(DefaultScenario());
  sim.Out32(0, 0x00, 0x40);
  sim.Out32(1, 0x00, 0x40);
  sim.Out32(0, 0x00, 0x41);  // the start bit counts, not the whole value
  sim.Out32(0, 0x00, 0x20);
  sim.Out32(0, 0x04, 0x40);
  EXPECT_EQ(sim.Cycle(0), 2u);
  EXPECT_EQ(sim.Cycle(1), 1u);
  EXPECT_EQ(sim.Cycle(-1), 2u);  // no board: the latest cycle begun
}

// Boards tested one after another, as the check does: a fault scheduled by
// cycle number hits each board's own cycles, with or without `board`.
TEST(SimulatorTest, FaultSchedulesFollowEachBoardsOwnCycles) {
  // The first simulator has three schedules: a 3-word shortfall every 10th cycle on board 2 only,
  // a count of 7 at cycle 2 on every board, and a delay on board 1's cycle 3. Its callback ignores
  // each value passed to it, while the second simulator's callback records every value in delays.
  TSimulator sim(Parsed("boards 4\n"
                        "fault shortfall 3 every 10 board 2\n"
                        "fault count 7 at 2\n"
                        "fault delay 5 PIO_In32 at 3 board 1"),
                 [](uint32_t) {});
  std::vector<uint32_t> delays;
  TSimulator timed(Parsed("boards 4\nfault delay 5 PIO_In32 at 3 board 1"),
                   [&](uint32_t us) { delays.push_back(us); });
  // Each board runs one cycle per round, so round r is cycle r on every board. For example, round
  // 10 on board 2 expects 16 - 3 = 13 words, and round 2 expects 7 on all four boards.
  for (int round = 1; round <= 20; ++round) {
    for (int64_t board = 0; board < 4; ++board) {
      // Even-indexed boards are expected to give 16 words per cycle and odd ones 8, as boards 0
      // and 1 of the default scenario do.
      const uint32_t full = board % 2 == 0 ? 16 : 8;
      const uint32_t count = RunCycle(sim, board, 1, 0).count;
      SCOPED_TRACE("round " + std::to_string(round) + ", board " + std::to_string(board));
      if (round == 2) {
        EXPECT_EQ(count, 7u);
      } else if (board == 2 && round % 10 == 0) {
        EXPECT_EQ(count, full - 3);
      } else {
        EXPECT_EQ(count, full);
      }
      const size_t before = delays.size();
      RunCycle(timed, board, 1, 0);
      // Board 1's cycle 3: its count read in round 3, then the configuration
      // read before its next start write.
      EXPECT_EQ(delays.size() - before, board == 1 && (round == 3 || round == 4) ? 1u : 0u);
    }
  }
}

// Differential mode is set, and one cycle leaves data behind, so both the mode and the nonzero
// reads at offsets 0x28 and 0x30 show whether Reset really restores power-on state.
TEST(SimulatorTest, ResetReturnsTheBoardToPowerOn) {
  TSimulator sim(DefaultScenario());
  sim.SetDifferential(0, -1);
  simulator::RunCycle(sim, 0, 1, 0);  // leaves 16 words in the FIFO
  EXPECT_TRUE(sim.Board(0)->Differential());
  EXPECT_EQ(sim.Reset(0), StatusOk);
  EXPECT_FALSE(sim.Board(0)->Differential());
  EXPECT_EQ(sim.In32(0, 0x28), 0u);
  EXPECT_EQ(sim.In32(0, 0x30), 0u);
}

// The words depend only on the scenario and the call sequence: two simulators built alike must
// give identical words for five cycles in a row.
TEST(SimulatorTest, SameInputsGiveSameWords) {
  TSimulator a(DefaultScenario());
  TSimulator b(DefaultScenario());
  for (int cycle = 0; cycle < 5; ++cycle) {
    EXPECT_EQ(simulator::RunCycle(a, 0, 1).words, simulator::RunCycle(b, 0, 1).words);
  }
}

}  // namespace

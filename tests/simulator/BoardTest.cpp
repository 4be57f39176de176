// The register model of one board: commands to FIFO words, the FIFO itself
// and the signals on the inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Board.h"
#include "CycleDriver.h"

namespace {

using namespace simulator;

// Bit 0x800 selects the 8-channel layout, where Command shifts the channel by 12. Four lacks that
// bit, so it gets 4 channels and a shift of 13.
constexpr uint32_t Eight = 0x00000801;
constexpr uint32_t Four = 0x00000001;

// Only the config and the FIFO depth differ from a default setup. The board gets index 0 and seed
// 1, matching the later TBoard(setup, index, seed) calls.
TBoard MakeBoard(uint32_t config, uint32_t depth = DefaultDepth) {
  TBoardSetup setup;
  setup.config = config;
  setup.depth = depth;
  return TBoard(setup, 0, 1);
}

// Counts are the volts scaled by 16000 over the code's full scale and then rounded. For example,
// 0.0001 V at code 1 gives 0.32 counts, which rounds to 0.
TEST(ToCountsTest, ScalesByRangeRoundsAndSaturates) {
  struct TRow {
    double volts;
    uint32_t range;
    int16_t counts;
  };
  // clang-format off
  const TRow rows[] = {
      {1.0,         1, 3200},    // 5 V / 16000 per count
      {-1.0,        1, -3200},
      {12.0,        0, 16000},   // each magnitude is 16000 counts
      {2.5,         2, 16000},
      {1.25,        3, 16000},
      {0.625,       4, 16000},
      {0.3125,      5, 16000},
      {10.0,        7, 16000},
      {0.00015625,  1, 1},       // half a count rounds away from zero
      {-0.00015625, 1, -1},
      {0.0001,      1, 0},
      {1.0,         5, 32767},   // beyond full scale: saturates
      {-1.0,        5, -32768},
      {1e9,         0, 32767},
      {3.0,         6, 0},       // the reserved code converts nothing
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The message names the failing row.
    EXPECT_EQ(ToCounts(row.volts, row.range), row.counts) << row.volts << " V, code " << row.range;
  }
}

// Each row uses a fresh board and one command, which gives exactly one FIFO word. The high half of
// that word holds the range code, and the low half holds the signed counts of the input at cycle
// 3.
TEST(BoardTest, EachCommandPushesItsChannelUnderItsRange) {
  struct TRow {
    uint32_t config;
    uint32_t reg;
    uint32_t converter;
    uint32_t channel;
    uint32_t range;
  };
  // clang-format off
  const TRow rows[] = {
      {Eight, 0x38, 0, 0, 1},
      {Eight, 0x38, 0, 5, 0},
      {Eight, 0x3C, 1, 7, 7},
      {Eight, 0x3C, 1, 2, 3},
      {Four,  0x38, 0, 3, 2},
      {Four,  0x3C, 1, 1, 1},
      {Four,  0x3C, 1, 3, 6},   // reserved code: sample 0, code 6 kept
  };
  // clang-format on
  for (const TRow& row : rows) {
    TBoard board = MakeBoard(row.config);
    // Cycle 3 is the same cycle the expected volts are taken from below.
    board.StartCycle(3, {});
    board.Write(row.reg, Command(row.config, row.channel, row.range));
    ASSERT_EQ(board.Read(CountRegister), 1u);
    const uint32_t word = board.Read(DataRegister);
    const double volts = board.InputVolts(row.converter, row.channel, 3);
    // The reserved code 6 is still echoed in the word, even though its counts are 0.
    EXPECT_EQ(word >> 16, row.range);
    EXPECT_EQ(static_cast<int16_t>(word & 0xFFFF), ToCounts(volts, row.range))
        << "converter " << row.converter << " channel " << row.channel;
  }
}

TEST(BoardTest, LayoutDecidesWhichBitsNameTheChannel) {
  // Bit 12 is part of the channel in the 8-channel layout only.
  TBoard eight = MakeBoard(Eight);
  TBoard four = MakeBoard(Four);
  for (TBoard* board : {&eight, &four}) {
    board->StartCycle(1, {});
    board->Write(Converter0Register, 0x00031000 | (1 << 7));  // bits 12-14 = 1
    board->Write(Converter0Register, 0x00030000 | (1 << 7));  // channel 0
  }
  // 0x1000 is bit 12. In the 8-channel layout it makes channel 1, so the two words differ. In the
  // 4-channel layout it lies below the channel field, so both commands read channel 0.
  EXPECT_NE(eight.Read(DataRegister), eight.Read(DataRegister));
  EXPECT_EQ(four.Read(DataRegister), four.Read(DataRegister));
}

// At several cycles the 16 inputs of each default board (2 converters by 8 channels) stay under
// 4.5 V and give 16 different counts at code 1, and the two boards differ at cycle 5.
TEST(BoardTest, InputsAreDistinctAndInsideTheStartRange) {
  for (uint32_t index : {0u, 1u}) {
    TBoard board(DefaultBoard(index), index, 1);
    for (uint64_t cycle : {0u, 1u, 37u, 1000u}) {
      std::set<int16_t> samples;
      for (uint32_t converter = 0; converter < 2; ++converter) {
        for (uint32_t channel = 0; channel < 8; ++channel) {
          const double volts = board.InputVolts(converter, channel, cycle);
          EXPECT_LT(std::abs(volts), 4.5);
          samples.insert(ToCounts(volts, 1));
        }
      }
      EXPECT_EQ(samples.size(), 16u) << "board " << index << " cycle " << cycle;
    }
  }
  EXPECT_NE(TBoard(DefaultBoard(0), 0, 1).InputVolts(0, 0, 5),
            TBoard(DefaultBoard(1), 1, 1).InputVolts(0, 0, 5));
}

TEST(BoardTest, SignalsMoveFromCycleToCycle) {
  TBoard board = MakeBoard(Eight);
  EXPECT_NE(board.InputVolts(0, 0, 1), board.InputVolts(0, 0, 20));
}

TEST(BoardTest, DifferentialMeasuresAgainstTheCommonModeLine) {
  TBoard board = MakeBoard(Eight);
  for (uint32_t channel = 0; channel < 8; ++channel) {
    // The mode is set back to single-ended on every pass, so single is always the plain input.
    board.SetDifferential(false);
    const double single = board.InputVolts(1, channel, 9);
    board.SetDifferential(true);
    EXPECT_DOUBLE_EQ(board.InputVolts(1, channel, 9), single - CommonModeVolts);
  }
  board.Reset();
  // Reset returns the board to single-ended.
  EXPECT_FALSE(board.Differential());
}

TEST(BoardTest, StartWriteEmptiesTheFifo) {
  simulator::TSimulator sim(DefaultScenario());
  for (uint32_t ch = 0; ch < 3; ++ch) {
    sim.Out32(0, 0x38, Command(Eight, ch, 1));
  }
  // Only a write with bit 0x40 starts a cycle, as the next steps show: the FIFO is emptied and the
  // cycle count goes from 0 to 1.
  sim.Out32(0, 0x00, 0x01);  // no start bit: nothing happens
  EXPECT_EQ(sim.In32(0, 0x28), 3u);
  EXPECT_EQ(sim.Cycle(0), 0u);
  sim.Out32(0, 0x00, 0x40);
  EXPECT_EQ(sim.In32(0, 0x28), 0u);
  EXPECT_EQ(sim.Cycle(0), 1u);
}

TEST(BoardTest, EmptyFifoRepeatsTheLastWordAndResetClearsIt) {
  TBoard board = MakeBoard(Eight);
  // A data read before any word has been delivered gives 0.
  EXPECT_EQ(board.Read(DataRegister), 0u);  // nothing delivered yet
  board.StartCycle(1, {});
  board.Write(Converter0Register, Command(Eight, 2, 1));
  board.Write(Converter0Register, Command(Eight, 3, 1));
  const uint32_t first = board.Read(DataRegister);
  const uint32_t last = board.Read(DataRegister);
  EXPECT_NE(first, last);
  // Once the FIFO is empty, the count is 0 and the data register keeps giving the last word, until
  // Reset sets that repeated word back to 0.
  EXPECT_EQ(board.Read(DataRegister), last);
  EXPECT_EQ(board.Read(DataRegister), last);
  EXPECT_EQ(board.Read(CountRegister), 0u);
  board.Reset();
  EXPECT_EQ(board.Read(DataRegister), 0u);
}

// Both boards have index 0 and seed 1, so their words match one for one. The 4-deep board keeps
// the first four words and counts the other four as lost.
TEST(BoardTest, FullFifoDropsTheNewestWords) {
  TBoard board = MakeBoard(Eight, 4);
  TBoard deep = MakeBoard(Eight);
  for (TBoard* b : {&board, &deep}) {
    b->StartCycle(1, {});
    for (uint32_t ch = 0; ch < 8; ++ch) {
      b->Write(Converter0Register, Command(Eight, ch, 1));
    }
  }
  EXPECT_EQ(board.Read(CountRegister), 4u);
  EXPECT_EQ(board.LostWords(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(board.Read(DataRegister), deep.Read(DataRegister)) << "word " << i;
  }
  EXPECT_EQ(board.Read(CountRegister), 0u);
}

TEST(BoardTest, OtherOffsetsReadZeroAndIgnoreWrites) {
  TBoard board = MakeBoard(Eight);
  board.StartCycle(1, {});
  // 0x39 is unaligned and 0xFFFFFFFC is near the top of the range. The value written lacks bit
  // 0x40, so the write to 0x00 starts no cycle.
  for (uint32_t offset : {0x00u, 0x04u, 0x2Cu, 0x3Cu, 0x39u, 0x40u, 0xFFFFFFFCu}) {
    board.Write(offset, 0x00031080);
    EXPECT_EQ(board.Read(offset), 0u) << offset;
  }
  EXPECT_EQ(board.Read(CountRegister), 1u);  // only the write to 0x3C converted
  // Reading 0x38 gives the config word, even though writes to it are commands.
  EXPECT_EQ(board.Read(Converter0Register), Eight);
}

TEST(BoardTest, AbsentBoardReadsAllOnes) {
  TBoardSetup setup = DefaultBoard(0);
  setup.absent = true;
  TBoard board(setup, 0, 1);
  // The write to an absent board is ignored, and every read gives all ones.
  board.Write(Converter0Register, Command(Eight, 0, 1));
  for (uint32_t offset : {0x00u, 0x28u, 0x30u, 0x38u}) {
    EXPECT_EQ(board.Read(offset), 0xFFFFFFFFu);
  }
}

TEST(BoardTest, NoiseIsSeededAndBounded) {
  const auto words = [](uint64_t seed) {
    TBoardSetup setup = DefaultBoard(0);
    setup.noiseVolts = 0.01;
    TBoard board(setup, 0, seed);
    board.StartCycle(4, {});
    std::vector<uint32_t> out;
    for (uint32_t ch = 0; ch < 8; ++ch) {
      board.Write(Converter0Register, Command(Eight, ch, 1));
      const uint32_t word = board.Read(DataRegister);
      const double clean = board.InputVolts(0, ch, 4);
      // With 0.01 V of noise, each word stays within 0.01 times 3200 counts, plus one count for
      // rounding, of the clean input at code 1.
      EXPECT_LE(std::abs(static_cast<int16_t>(word & 0xFFFF) - clean * 3200), 0.01 * 3200 + 1);
      out.push_back(word);
    }
    return out;
  };
  // The same seed gives the same words and another seed gives different words.
  EXPECT_EQ(words(7), words(7));
  EXPECT_NE(words(7), words(8));
}

}  // namespace

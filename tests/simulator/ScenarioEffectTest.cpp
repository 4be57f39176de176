// Scenario files: what every keyword does to the simulated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CycleDriver.h"
#include "KeywordDocs.h"
#include "Scenario.h"
#include "Simulator.h"

namespace {

using namespace simulator;

// The count register of cycles 1..n on one board, range code 1.
std::vector<uint32_t> Counts(const char* text, int cycles, int64_t board = 0) {
  // Each call builds a fresh simulator, so cycle numbering and random draws start anew every time;
  // 0 as the read count takes only the count, no data words.
  TSimulator sim(Parsed(text));
  std::vector<uint32_t> counts;
  for (int c = 0; c < cycles; ++c) {
    counts.push_back(RunCycle(sim, board, 1, 0).count);
  }
  return counts;
}

// The words of cycles 1..n on one board, `reads` words each.
std::vector<std::vector<uint32_t>> Words(const char* text, int cycles, int64_t board = 0,
                                         int reads = -1) {
  TSimulator sim(Parsed(text));
  std::vector<std::vector<uint32_t>> words;
  for (int c = 0; c < cycles; ++c) {
    words.push_back(RunCycle(sim, board, 1, reads).words);
  }
  return words;
}

// The string is built from the length GetName reports, not up to a NUL, so a byte such as 0x81
// survives; the status is handed back only when asked for.
std::string Name(TSimulator& sim, int64_t board, uint32_t* status = nullptr) {
  char name[260] = {};
  uint32_t length = 260;
  const uint32_t s = sim.GetName(board, 260, name, &length);
  if (status != nullptr) {
    *status = s;
  }
  return std::string(name, length);
}

// The samples of cycles 1..n on one board, each cycle's in scan order.
using TSamples = std::vector<std::vector<int16_t>>;
// Only the low 16 bits of a word are the sample, read as signed; the bits above hold the range
// code, as the fault range case shows.
TSamples Samples(const char* text, int cycles, int64_t board = 0, uint32_t range = 1) {
  TSimulator sim(Parsed(text));
  TSamples samples;
  for (int c = 0; c < cycles; ++c) {
    std::vector<int16_t> cycle;
    for (uint32_t word : RunCycle(sim, board, range).words) {
      cycle.push_back(static_cast<int16_t>(word & 0xFFFF));
    }
    samples.push_back(cycle);
  }
  return samples;
}

// One input's samples across the cycles.
std::vector<int16_t> Column(const TSamples& samples, size_t word) {
  std::vector<int16_t> column;
  for (const auto& cycle : samples) {
    column.push_back(cycle.at(word));
  }
  return column;
}

std::vector<int16_t> Repeated(int16_t value, size_t n) {
  return std::vector<int16_t>(n, value);
}

struct TEffect {
  std::string_view keyword;
  std::function<void()> check;
};

// Six cycles of the empty scenario on boards 0 and 1, built once; the fault cases compare their
// words against these cycle by cycle.
const std::vector<std::vector<uint32_t>> Plain = Words("", 6);
const std::vector<std::vector<uint32_t>> PlainBoard1 = Words("", 6, 1);

// clang-format off
const TEffect Effects[] = {
    {"boards", [] {
       TSimulator sim(Parsed("boards 3"));
       // Three boards give indices 0 to 2, and the third yields 16 words a cycle; zero boards
       // leave the highest index at -1.
       EXPECT_EQ(sim.GetHighestBoardIndex(), 2);
       EXPECT_EQ(RunCycle(sim, 2, 1).count, 16u);
       EXPECT_NE(Name(sim, 2).find("board 2"), std::string::npos);
       EXPECT_EQ(TSimulator(Parsed("boards 0")).GetHighestBoardIndex(), -1);
     }},
    {"board name", [] {
       TSimulator sim(Parsed("board 1 name \"Rig \u00B15 V \\x81 \\\"q\\\" \\\\\""));
       // The name is written in UTF-8 but read back one byte per character: ± becomes 0xB1, \x81
       // stays that byte, and the escaped quote and backslash become plain ones.
       EXPECT_EQ(Name(sim, 1), "Rig \xB1" "5 V \x81 \"q\" \\");
     }},
    {"board layout", [] {
       // The count is twice the layout number: 8 gives 16 words on board 1, 4 gives 8 on board 0,
       // the reverse of the two boards' defaults.
       EXPECT_EQ(Counts("board 1 layout 8", 1, 1), std::vector<uint32_t>{16});
       EXPECT_EQ(Counts("board 0 layout 4", 1, 0), std::vector<uint32_t>{8});
     }},
    {"board config", [] {
       TSimulator sim(Parsed("board 0 config 0x00000C05\nboard 1 config 0xFFFFFFFF"));
       // Register 0x38 reads back the configured word; board 1, plain at 8 words a cycle, gives 16
       // with every bit set.
       EXPECT_EQ(sim.In32(0, 0x38), 0x00000C05u);
       EXPECT_EQ(RunCycle(sim, 1, 1).count, 16u);  // bit 11 set
     }},
    {"board depth", [] { EXPECT_EQ(Counts("board 0 depth 10", 2), (std::vector<uint32_t>{10, 10})); }},
    {"board noise", [] {
       const auto noisy = Words("board 1 noise 0.002", 6, 1);
       EXPECT_NE(noisy, PlainBoard1);
       for (size_t c = 0; c < noisy.size(); ++c) {
         for (size_t i = 0; i < noisy[c].size(); ++i) {
           // The casts keep the low 16 bits, so each noisy sample is compared to its plain one as
           // a signed value within 8 counts.
           EXPECT_NEAR(static_cast<int16_t>(noisy[c][i]), static_cast<int16_t>(PlainBoard1[c][i]), 8);
         }
       }
     }},
    {"board name-fails", [] {
       TSimulator sim(Parsed("board 1 name-fails 0xE0000011"));
       uint32_t status = 0;
       // The failing board yields an empty name and the configured status, while board 0 still
       // names itself with status 0.
       EXPECT_EQ(Name(sim, 1, &status), "");
       EXPECT_EQ(status, 0xE0000011u);
       EXPECT_NE(Name(sim, 0, &status), "");
       EXPECT_EQ(status, 0u);
     }},
    {"board absent", [] {
       TSimulator sim(Parsed("board 1 absent"));
       // An absent board still counts toward the highest index, but its registers read all ones
       // and no cycle starts on it, so Cycle stays 0.
       EXPECT_EQ(sim.GetHighestBoardIndex(), 1);
       EXPECT_EQ(sim.In32(1, 0x38), 0xFFFFFFFFu);
       EXPECT_EQ(RunCycle(sim, 1, 1, 0).count, 0xFFFFFFFFu);
       EXPECT_EQ(sim.Cycle(1), 0u);
     }},
    {"highest", [] {
       TSimulator sim(Parsed("highest -1"));
       EXPECT_EQ(sim.GetHighestBoardIndex(), -1);
       // With no board at all, a register read gives all ones; with highest 0, board 1 reads the
       // same while board 0 answers.
       EXPECT_EQ(sim.In32(0, 0x38), 0xFFFFFFFFu);
       TSimulator one(Parsed("highest 0"));
       EXPECT_EQ(one.In32(1, 0x38), 0xFFFFFFFFu);  // past the highest
       EXPECT_NE(one.In32(0, 0x38), 0xFFFFFFFFu);
     }},
    {"seed", [] {
       const char* a = "seed 42\nboard 0 noise 0.01";
       EXPECT_EQ(Words(a, 2), Words(a, 2));
       EXPECT_NE(Words(a, 2), Words("seed 43\nboard 0 noise 0.01", 2));
     }},
    {"fault shortfall", [] {
       const auto words = Words("fault shortfall 3 at 2", 3);
       EXPECT_EQ(words[0], Plain[0]);
       // Cycle 2 loses the last 3 of its 16 words and gives 13; the cycles around it are
       // untouched.
       EXPECT_EQ(words[1], std::vector<uint32_t>(Plain[1].begin(), Plain[1].begin() + 13));
       EXPECT_EQ(words[2], Plain[2]);
     }},
    {"fault excess", [] {
       const auto words = Words("fault excess 24 from 1", 2);
       ASSERT_EQ(words[1].size(), 40u);
       for (size_t i = 0; i < 40; ++i) {
         // The 24 extra words repeat the cycle's own 16 in order, so word 20 equals word 4.
         EXPECT_EQ(words[1][i], Plain[1][i % 16]) << i;
       }
     }},
    {"fault count", [] {
       // Without from, every 5 first hits cycle 5, the fifth count; the others stay at 16.
       EXPECT_EQ(Counts("fault count 0x90000000 every 5", 6),
                 (std::vector<uint32_t>{16, 16, 16, 16, 0x90000000, 16}));
       // The data register still gives the FIFO's words.
       EXPECT_EQ(Words("fault count 3 at 1", 1, 0, 16)[0], Plain[0]);
     }},
    {"fault stuck0", [] {
       const auto words = Words("fault stuck0 0x00000004 from 3 board 0", 4);
       const auto other = Words("fault stuck0 0x00000004 from 3 board 0", 6, 1);
       EXPECT_EQ(words[1], Plain[1]);
       EXPECT_EQ(other, PlainBoard1);
       // The fault is confined to board 0 and starts at cycle 3: cycle 2 and all of board 1 stay
       // plain, and from cycle 3 on, bit 0x4 of each word is cleared.
       for (size_t i = 0; i < 16; ++i) {
         EXPECT_EQ(words[3][i], Plain[3][i] & ~0x4u);
       }
     }},
    {"fault stuck1", [] {
       const auto words = Words("fault stuck1 0x00F08000 at 1", 2);
       for (size_t i = 0; i < 16; ++i) {
         EXPECT_EQ(words[0][i], Plain[0][i] | 0x00F08000u);
       }
       EXPECT_EQ(words[1], Plain[1]);
     }},
    {"fault range", [] {
       const auto words = Words("fault range 6 every 2 from 1", 3);
       for (size_t i = 0; i < 16; ++i) {
         // every 2 from 1 hits cycles 1 and 3: each sample keeps its low half while 6 replaces the
         // code above it, and cycle 2 stays plain.
         EXPECT_EQ(words[0][i], (Plain[0][i] & 0xFFFF) | 0x60000);  // sample under code 1
         EXPECT_EQ(words[2][i], (Plain[2][i] & 0xFFFF) | 0x60000);
       }
       EXPECT_EQ(words[1], Plain[1]);
     }},
    {"fault frozen", [] {
       const auto words = Words("fault frozen from 4 board 1", 6, 1);
       EXPECT_EQ(words[2], PlainBoard1[2]);
       EXPECT_NE(PlainBoard1[2], PlainBoard1[3]);
       EXPECT_EQ(words[3], PlainBoard1[2]);  // cycle 3's words again, in order
       EXPECT_EQ(words[5], PlainBoard1[2]);  // and again, for as long as it lasts
       EXPECT_EQ(Words("fault frozen from 4 board 1", 6, 0), Words("", 6, 0));
       // The count is the FIFO's; past the previous cycle's words, the last of them.
       EXPECT_EQ(Counts("fault frozen from 1", 2), (std::vector<uint32_t>{16, 16}));
       // Reading 18 words, past the 16 queued, in the frozen cycle gives the same 18 the previous
       // cycle gave.
       const auto longer = Words("fault frozen at 2", 2, 0, 18);
       EXPECT_EQ(longer[1], longer[0]);
       const auto first = Words("fault frozen at 1", 1);  // nothing before it to repeat
       EXPECT_EQ(first[0], Plain[0]);
     }},
    {"fault delay", [] {
       std::vector<uint32_t> delays;
       // The callback collects each delay in microseconds; PIO_In32 and BRD_GetNameA wait 500 on
       // every board and Out32 does not, so the first three calls give 500, nothing, 500.
       TSimulator sim(Parsed("fault delay 500 PIO_In32,BRD_GetNameA from 0\n"
                             "fault delay 7 all at 1 board 1"),
                      [&](uint32_t us) { delays.push_back(us); });
       sim.In32(0, 0x28);
       sim.Out32(0, 0x38, 0);
       Name(sim, 1);
       EXPECT_EQ(delays, (std::vector<uint32_t>{500, 500}));
       sim.Out32(1, 0x00, 0x40);  // cycle 1 starts on board 1
       sim.In32(1, 0x28);
       sim.Reset(0);
       // The call that starts cycle 1 on board 1 is itself delayed 7; the In32 after it matches
       // both lines and waits 7 + 500 = 507 in one call; Reset on board 0 matches neither.
       EXPECT_EQ(delays, (std::vector<uint32_t>{500, 500, 7, 507}));
     }},
    {"at", [] { EXPECT_EQ(Counts("fault count 7 at 2", 3), (std::vector<uint32_t>{16, 7, 16})); }},
    {"from", [] {
       EXPECT_EQ(Counts("fault excess 1 from 4", 5), (std::vector<uint32_t>{16, 16, 16, 17, 17}));
     }},
    {"every", [] {
       // every counts from the range's first cycle: from 2 hits 2, 5 and 8; without from it hits 3
       // and 6; board 1, plain at 8, hits 2 and 4.
       EXPECT_EQ(Counts("fault count 40 every 3 from 2", 8),
                 (std::vector<uint32_t>{16, 40, 16, 16, 40, 16, 16, 40}));
       EXPECT_EQ(Counts("fault count 40 every 3", 6),
                 (std::vector<uint32_t>{16, 16, 40, 16, 16, 40}));
       EXPECT_EQ(Counts("fault count 40 every 2 board 1", 4, 1),
                 (std::vector<uint32_t>{8, 40, 8, 40}));
     }},
    {"random", [] {
       const char* text = "seed 5\nfault shortfall 2 random 50";
       const auto counts = Counts(text, 200);
       // A hit drops 2 of 16 words, so each count is 14 or 16; half of 200 cycles should land well
       // inside 60 to 140 hits, and the same seed must repeat them exactly.
       const auto hits = std::count(counts.begin(), counts.end(), 14u);
       EXPECT_EQ(hits + std::count(counts.begin(), counts.end(), 16u), 200);
       EXPECT_GT(hits, 60);
       EXPECT_LT(hits, 140);
       EXPECT_EQ(Counts(text, 200), counts);
       EXPECT_NE(Counts("seed 6\nfault shortfall 2 random 50", 200), counts);
     }},
    // At ±5 V (range code 1) a count is 0.3125 mV.
    {"input grounded", [] {
       for (int64_t board : {0, 1}) {
         for (const auto& cycle : Samples("input all grounded", 3, board)) {
           EXPECT_EQ(cycle, Repeated(0, board == 0 ? 16 : 8));
         }
       }
     }},
    {"input dc", [] {
       const TSamples samples = Samples("input board 0 channel 3 dc 1.25", 3);
       // 1.25 V is 4000 counts of 0.3125 mV; input 3 is word 3 on board 0, while the neighbouring
       // input and board 1 keep their plain signals.
       EXPECT_EQ(Column(samples, 3), Repeated(4000, 3));
       EXPECT_EQ(Column(samples, 2), Column(Samples("", 3), 2));
       EXPECT_EQ(Column(Samples("input board 0 channel 3 dc 1.25", 3, 1), 2),
                 Column(Samples("", 3, 1), 2));  // board 1 keeps its signals
     }},
    {"input sine", [] {
       // Board 1 has 4 channels: input 8 is its fifth word. 0.05 Hz: 200 cycles a period.
       const auto column = Column(Samples("input board 1 channel 8 sine 2.5 0.05 90", 400, 1), 4);
       // At 200 cycles a period a cycle is 0.1 s, so cycle c sits at 90° + 1.8° × c: 450° at cycle
       // 200, 270° at 100, 180° at 50, with 2.5 V as 8000 counts.
       EXPECT_EQ(column[199], 8000);   // cycle 200: a whole period, at the phase's peak
       EXPECT_EQ(column[99], -8000);   // cycle 100: half a period later
       EXPECT_EQ(column[49], 0);       // cycle 50: a quarter
       EXPECT_EQ(column[399], 8000);
       EXPECT_EQ(*std::max_element(column.begin(), column.end()), 8000);
       EXPECT_EQ(*std::min_element(column.begin(), column.end()), -8000);
       const auto noPhase = Column(Samples("input board 1 channel 8 sine 2.5 0.05", 60, 1), 4);
       EXPECT_EQ(noPhase[49], 8000);
     }},
    {"input square", [] {
       const std::vector<int16_t> expected = {32000, 32000, 32000, 32000, -32000, -32000,
                                              -32000, -32000, -32000, 32000, 32000};
       // 10 V is 32000 counts; at 1 Hz and 0.1 s a cycle, cycles 1 to 4 fall in the first half, 5
       // to 9 in the second, and 10 starts the next period.
       EXPECT_EQ(Column(Samples("input board 0 channel 0 square 10 1", 11), 0), expected);
       // 180 degrees: the other half first.
       EXPECT_EQ(Column(Samples("input board 0 channel 0 square 10 1 180", 2), 0),
                 (std::vector<int16_t>{-32000, -32000}));
     }},
    {"input default", [] {
       const TSamples samples = Samples("input all grounded\ninput all channel 5 default", 3);
       // The later line returns input 5 to its plain signal while the others stay grounded, so a
       // later line wins for the inputs it names.
       EXPECT_EQ(Column(samples, 5), Column(Samples("", 3), 5));
       EXPECT_EQ(Column(samples, 4), Repeated(0, 3));
     }},
    {"analog offset", [] {
       const char* text = "input all grounded\nanalog board 1 offset -0.0012";  // -3.84 counts
       // The offset rounds to -4 counts on every board 1 word, while board 0 stays at 0.
       EXPECT_EQ(Samples(text, 2, 1), TSamples(2, Repeated(-4, 8)));
       EXPECT_EQ(Samples(text, 2, 0), TSamples(2, Repeated(0, 16)));
     }},
    {"analog gain", [] {
       // 4 V is 12800 counts; 12800 × (1 ± 150e-6) is 12801.92 or 12798.08, which round to 12802
       // and 12798.
       EXPECT_EQ(Samples("input all dc 4\nanalog all gain 150", 1)[0], Repeated(12802, 16));
       EXPECT_EQ(Samples("input all dc 4\nanalog all gain -150", 1)[0], Repeated(12798, 16));
     }},
    {"analog noise", [] {
       // 10 mV = 32 counts: the count's rounding hardly adds to it.
       const char* text = "seed 3\ninput all grounded\nanalog all noise 0.01";
       const TSamples samples = Samples(text, 2000);
       double sum = 0, squares = 0, products = 0;
       int inside = 0, n = 0;
       for (const auto& cycle : samples) {
         for (size_t k = 0; k < cycle.size(); ++k, ++n) {
           sum += cycle[k];
           squares += static_cast<double>(cycle[k]) * cycle[k];
           inside += std::abs(cycle[k]) <= 32 ? 1 : 0;
           products += k > 0 ? static_cast<double>(cycle[k]) * cycle[k - 1] : 0.0;
         }
       }
       // σ is taken about zero; the lag check scales by 15/16 because a 16-word cycle has 15
       // neighbouring pairs, whose products average to near nothing when inputs are drawn apart.
       const double sigma = std::sqrt(squares / n);
       EXPECT_NEAR(sigma, 32.0, 3 * 32.0 / std::sqrt(2.0 * n));  // 3 standard errors
       EXPECT_NEAR(sum / n, 0.0, 3 * 32.0 / std::sqrt(n));
       EXPECT_NEAR(inside / double(n), 0.6898, 0.008);  // |v| < 32.5 counts: ±1.016 σ
       EXPECT_NEAR(products / (squares * 15 / 16), 0.0, 3 / std::sqrt(n * 15.0 / 16));
       // The first 50 cycles of a 50-cycle run equal those of the 2000-cycle run, so the draws do
       // not depend on the run's length.
       EXPECT_EQ(Samples(text, 50), TSamples(samples.begin(), samples.begin() + 50));
       // Drawn per input and cycle: input 3 converted alone reads what it reads beside the rest.
       TSimulator alone(Parsed(text));
       for (size_t c = 0; c < 20; ++c) {
         // Writing 0x40 to register 0x00 starts a cycle; the command for input 3 at range code 1
         // then converts only that input, read from register 0x30.
         alone.Out32(0, 0x00, 0x40);
         alone.Out32(0, 0x38, Command(alone.In32(0, 0x38), 3, 1));
         EXPECT_EQ(static_cast<int16_t>(alone.In32(0, 0x30) & 0xFFFF), samples[c][3]) << c;
       }
       EXPECT_NE(Samples("seed 4\ninput all grounded\nanalog all noise 0.01", 50),
                 TSamples(samples.begin(), samples.begin() + 50));
     }},
    {"analog drift", [] {
       // 3.6 V an hour: 1 mV a second, 0.1 mV a cycle.
       const auto column =
           Column(Samples("input all grounded\nanalog board 0 channel 2 drift 3.6", 1000), 2);
       EXPECT_EQ(column[99], 32);    // cycle 100, 10 s: 10 mV
       EXPECT_EQ(column[999], 320);  // cycle 1000, 100 s
       EXPECT_EQ(Column(Samples("input all grounded\nanalog board 0 channel 2 drift -3.6", 100), 2)[99], -32);
     }},
    {"analog step", [] {
       const auto column =
           Column(Samples("input all grounded\nanalog board 0 channel 4 step 0.002 at 1", 11), 4);
       // 2 mV is 6.4 counts, rounded to 6; the first nine cycles read no step at all.
       EXPECT_EQ(column, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6}));  // from cycle 10
     }},
    {"analog crosstalk", [] {
       // -40 dB of a ±10 V square: ±0.1 V, 320 counts, in step with it.
       const TSamples named = Samples("input all grounded\ninput board 0 channel 0 square 10 1\n"
                                      "analog board 0 channel 1 crosstalk -40 from 0", 6);
       // The crosstalk follows the source's sign cycle by cycle, and channel 2, which the line
       // does not name, stays at 0.
       EXPECT_EQ(Column(named, 1), (std::vector<int16_t>{320, 320, 320, 320, -320, -320}));
       EXPECT_EQ(Column(named, 2), Repeated(0, 6));
       // From the input converted before: 7 before 8 (the other converter's first),
       // nothing before the cycle's first.
       const TSamples ghost = Samples("input all grounded\ninput board 0 channel 7 dc 4\n"
                                      "input board 0 channel 15 dc 4\n"
                                      "analog board 0 crosstalk -20 from previous", 2);
       // -20 dB of 4 V is 0.4 V, 1280 counts; input 1 follows grounded input 0 and so reads 0, and
       // input 0 has nothing before it.
       for (const auto& cycle : ghost) {
         EXPECT_EQ(cycle[0], 0);
         EXPECT_EQ(cycle[8], 1280);  // 0.4 V
         EXPECT_EQ(cycle[1], 0);
       }
     }},
    {"analog missing-code", [] {
       // 0.9 mV is 2.88 counts and 1.0 mV 3.2: both round to 3, which the input never gives.
       EXPECT_EQ(Samples("input all dc 0.0009\nanalog board 1 channel 0 missing-code 3", 1, 1)[0],
                 (std::vector<int16_t>{2, 3, 3, 3, 3, 3, 3, 3}));
       // 3.2 counts would give the missing 3 and reads 4 instead, as 2.88 went to 2: the nearer
       // neighbour is taken, and only channel 0 is affected.
       EXPECT_EQ(Samples("input all dc 0.001\nanalog board 1 channel 0 missing-code 3", 1, 1)[0][0], 4);
       // At full scale the missing code is the clipped one, so +100 V reads 32766 and -100 V reads
       // -32767.
       EXPECT_EQ(Samples("input all dc 100\nanalog all missing-code 32767", 1, 1)[0][0], 32766);
       EXPECT_EQ(Samples("input all dc -100\nanalog all missing-code -32768", 1, 1)[0][0], -32767);
     }},
    {"analog stuck-code", [] {
       const TSamples samples = Samples("analog board 0 channel 7 stuck-code -5", 3);
       EXPECT_EQ(Column(samples, 7), Repeated(-5, 3));
       EXPECT_EQ(Column(samples, 6), Column(Samples("", 3), 6));
     }},
    // What replay answers is tested in tests/record; here, what the line sets.
    {"replay", [] {
       // ParseScenario is called directly to pass a scenario path: the relative file resolves
       // against dir/, the indentation and # comment are dropped, and timed stays off unless
       // named.
       const auto replay = ParseScenario("  replay field.txt # a comment", "dir/s.scn").scenario->replay;
       ASSERT_TRUE(replay);
       EXPECT_EQ(replay->path, "dir/field.txt");
       EXPECT_FALSE(replay->timed);
       EXPECT_EQ(Parsed("replay /abs/field.txt").replay->path, "/abs/field.txt");
       EXPECT_FALSE(Parsed("seed 2").replay);
     }},
    {"replay timed", [] {
       // Quotes let the path hold a space, an escaped quote and UTF-8 bytes; the trailing word
       // turns timed on.
       const auto replay = Parsed("replay \"a b\\\"\u00E9.txt\" timed").replay;
       ASSERT_TRUE(replay);
       EXPECT_EQ(replay->path, "a b\"\u00E9.txt");  // bytes as written, not Windows-1252
       EXPECT_TRUE(replay->timed);
     }},
};
// clang-format on

TEST(ScenarioTest, EveryKeywordHasItsEffect) {
  // Every documented keyword must have an entry in Effects and the other way round; SCOPED_TRACE
  // names the keyword in any failure inside its check.
  std::set<std::string_view> documented, tested;
  for (const TKeywordDoc& doc : KeywordDocs) {
    documented.insert(doc.keyword);
  }
  for (const TEffect& effect : Effects) {
    SCOPED_TRACE(std::string(effect.keyword));
    tested.insert(effect.keyword);
    effect.check();
  }
  EXPECT_EQ(tested, documented);
}

TEST(ScenarioTest, ErrorSetIsOneAbsentBoardNamedByTheMessage) {
  // The error scenario holds one board whose name is the message and whose registers read all
  // ones; é becomes byte 0xE9 and the snowman, with no one-byte form, becomes '?'.
  TSimulator sim(ErrorScenario("Scenario error: /tmp/\u00E9t\u00E9\u2603.scn:3: bad"));
  EXPECT_EQ(sim.GetHighestBoardIndex(), 0);
  EXPECT_EQ(Name(sim, 0), "Scenario error: /tmp/\xE9t\xE9?.scn:3: bad");
  EXPECT_EQ(sim.In32(0, 0x28), 0xFFFFFFFFu);

  const std::string name =
      Name(*std::make_unique<TSimulator>(ErrorScenario(std::string(400, 'm'))), 0);
  EXPECT_EQ(name.size(), MaxNameBytes);
  EXPECT_EQ(name.substr(name.size() - 4), "m...");
}

}  // namespace

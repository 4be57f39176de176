// The analog estimators on the simulated boards, whose offset, noise, drift
// and crosstalk are known: each estimate within three of its standard errors,
// for several seeds. The boards are driven through the program's own test
// cycle, back to back as a run at -i 0, in simulated time (0.1 s a cycle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoardSetup.h"
#include "ChannelStats.h"
#include "InstantCounter.h"
#include "Parsed.h"
#include "RecordingPanes.h"
#include "SampleDecoding.h"
#include "ScenarioParser.h"
#include "SimulatedLibrary.h"
#include "Simulator.h"
#include "TestCycle.h"

namespace {

using namespace acquisition;

constexpr int Range = 1;  // ±5 V: 0.3125 mV a count

// The simulated boards behind the seam, keeping what the data register gave.
class TCapturingLibrary final : public board::TBoardLibrary {
 public:
  explicit TCapturingLibrary(simulator::TSimulator& sim) : library_(sim) {}

  std::vector<TFifoWord> words;

  int32_t BRD_GetHighestBoardIndex() override { return library_.BRD_GetHighestBoardIndex(); }
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override {
    return library_.BRD_GetNameA(board, capacity, name, length);
  }
  uint32_t BRD_Reset(int64_t board) override { return library_.BRD_Reset(board); }
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override {
    return library_.ADC_SetDifferential(board, differential);
  }
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override {
    return library_.ADC_SetRate(board, clock, rate);
  }
  uint32_t PIO_In32(int64_t board, uint32_t offset) override {
    const uint32_t value = library_.PIO_In32(board, offset);
    if (offset == board::FifoDataRegister) {
      words.push_back(value);
    }
    return value;
  }
  uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) override {
    return library_.PIO_Out32(board, offset, value);
  }

 private:
  support::TSimulatedLibrary<simulator::TSimulator> library_;
};

// One board's run of `cycles`, its measurements kept after each of `marks`
// cycles, channel by channel.
using TSnapshot = std::vector<std::vector<TMeasurement>>;
std::map<int, TSnapshot> RunBoard(const simulator::TScenario& scenario, int64_t board,
                                  TAnalogOptions options, const std::vector<int>& marks) {
  simulator::TSimulator sim(scenario);
  TCapturingLibrary library(sim);
  support::TRecordingPanes panes;
  support::TInstantCounter counter;
  SetUpBoard(library, board, false);
  std::map<int, TSnapshot> snapshots;
  std::unique_ptr<TBoardAnalysis> analysis;
  std::vector<double> volts;
  for (int cycle = 1; cycle <= marks.back(); ++cycle) {
    library.words.clear();
    panes.samples.clear();
    panes.log.clear();
    const TCycleOutcome outcome =
        RunTestCycle(library, static_cast<int32_t>(board), Range, panes, counter, U'.');
    EXPECT_TRUE(outcome.CountIsRight());
    if (!analysis) {
      analysis = std::make_unique<TBoardAnalysis>(outcome.expected, ScaleOfRange(Range), options);
    }
    volts.clear();
    for (const TFifoWord word : library.words) {
      volts.push_back(SampleToVolts(word));
    }
    analysis->Add(volts);
    if (std::find(marks.begin(), marks.end(), cycle) != marks.end()) {
      TSnapshot& snapshot = snapshots[cycle];
      for (uint32_t ch = 0; ch < analysis->Channels(); ++ch) {
        snapshot.push_back(analysis->Measurements(ch));
      }
    }
  }
  return snapshots;
}

const TMeasurement& Find(const std::vector<TMeasurement>& ms, std::string_view name) {
  for (const TMeasurement& m : ms) {
    if (m.name == name) {
      return m;
    }
  }
  throw std::runtime_error("no measurement " + std::string(name));
}

// Grounded inputs with a known noise everywhere and one imperfection per
// channel; board 1 (4 channels: inputs 0-3 and 8-11 in scan order 0-7) has a
// ±10 V square wave on input 0 as the aggressor.
constexpr const char* KnownBoards = R"(input all grounded
analog all noise 0.000244
analog board 0 channel 1 offset 0.0015
analog board 0 channel 2 noise 0.001
analog board 0 channel 3 drift 0.0006
analog board 0 channel 4 step 0.0005 at 1800
analog board 0 channel 5 offset -0.0031
analog board 0 channel 6 offset 0.0009
input board 0 channel 8 sine 4 0.3
analog board 0 channel 9 crosstalk -60 from previous
input board 1 channel 0 square 10 1
analog board 1 channel 1 crosstalk -80 from 0
analog board 1 channel 2 crosstalk -100 from 0
analog board 1 channel 3 crosstalk -88 from 0
analog board 1 channel 9 crosstalk -60 from 0
)";

// What the converter reads of Gaussian noise: its variance and the counts'
// rounding, one count squared over 12 (Sheppard), for sigma above half a count.
double ReadNoise(double sigma) {
  const double lsb = 5.0 / 16000;
  return std::sqrt(sigma * sigma + lsb * lsb / 12);
}

constexpr int Minute = 600;
constexpr int Hour = 36000;
const std::vector<uint64_t> Seeds = {1, 2, 3};

struct TKnown {
  int64_t board;
  uint32_t channel;  // place in the scan
  std::string_view name;
  double value;
  int cycles;
};

TEST(AnalogHealthTest, EstimatesFallWithinThreeStandardErrorsOfTheTruth) {
  // Drift windows of 10 minutes: an hour has 6, whose first and last are
  // 50 minutes apart.
  // clang-format off
  const TKnown rows[] = {
      {0, 0, "offset",    0.0,                      Minute},
      {0, 0, "offset",    0.0,                      Hour},
      {0, 1, "offset",    0.0015,                   Minute},
      {0, 1, "offset",    0.0015,                   Hour},
      {0, 5, "offset",   -0.0031,                   Hour},
      {0, 5, "offset_lsb", -0.0031 / (5.0 / 16000), Hour},
      {0, 0, "noise",     ReadNoise(0.000244),      Minute},
      {0, 0, "noise",     ReadNoise(0.000244),      Hour},
      {0, 2, "noise",     ReadNoise(0.001),         Minute},
      {0, 2, "noise",     ReadNoise(0.001),         Hour},
      {0, 2, "effective_resolution", std::log2(10.0 / ReadNoise(0.001)), Hour},
      {0, 3, "drift",     0.0006 * 50 / 60,         Hour},
      {0, 4, "drift",     0.0005,                   Hour},
      {0, 0, "drift",     0.0,                      Hour},
      {1, 1, "crosstalk", -80.0,                    Minute},
      {1, 1, "crosstalk", -80.0,                    Hour},
      {1, 2, "crosstalk", -100.0,                   Minute},
      {1, 2, "crosstalk", -100.0,                   Hour},
      {1, 3, "crosstalk", -88.0,                    Hour},
      {1, 5, "crosstalk", -60.0,                    Minute},
      {1, 5, "crosstalk", -60.0,                    Hour},
      {1, 1, "offset",    0.0,                      Hour},  // the square averages out
  };
  // clang-format on
  for (const uint64_t seed : Seeds) {
    const std::string text = "boards 2\nseed " + std::to_string(seed) + "\n" + KnownBoards;
    const simulator::TScenario scenario = simulator::Parsed(text.c_str());
    const std::map<int64_t, std::map<int, TSnapshot>> runs = {
        {0, RunBoard(scenario, 0, {.driftWindowSamples = 6000, .aggressor = {}}, {Minute, Hour})},
        {1, RunBoard(scenario, 1, {.driftWindowSamples = 6000, .aggressor = 0},  {Minute, Hour})}
    };
    for (const TKnown& row : rows) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", board " + std::to_string(row.board) +
                   " channel " + std::to_string(row.channel) + " " + std::string(row.name) +
                   " after " + std::to_string(row.cycles));
      const TMeasurement& m = Find(runs.at(row.board).at(row.cycles).at(row.channel), row.name);
      EXPECT_EQ(m.count, row.name == "drift" ? 12000u : static_cast<uint64_t>(row.cycles));
      ASSERT_GT(m.standardError, 0.0);
      EXPECT_LE(std::abs(m.value - row.value), 3 * m.standardError)
          << m.value << " against " << row.value << ", standard error " << m.standardError;
    }
    // An hour pins sigma to ±1 %, and the floor under an undriven neighbour
    // is far below -80 dB.
    const auto& hour0 = runs.at(0).at(Hour);
    for (const uint32_t ch : {0u, 2u, 7u}) {
      const double sigma = ch == 2 ? ReadNoise(0.001) : ReadNoise(0.000244);
      EXPECT_NEAR(Find(hour0[ch], "noise").value / sigma, 1.0, 0.01) << ch;
    }
    const auto& hour1 = runs.at(1).at(Hour);
    for (const uint32_t ch : {4u, 6u, 7u}) {
      EXPECT_LT(Find(hour1[ch], "crosstalk").value, -120.0) << ch;
    }
    EXPECT_GT(Find(runs.at(1).at(Minute)[1], "crosstalk").value, -81.0);  // seen in a minute
    // Ghosting of input 9 from input 8 before it; not of the grounded 10 after it.
    for (const int cycles : {Minute, Hour}) {
      const auto& board0 = runs.at(0).at(cycles);
      const TMeasurement& ghost = Find(board0[9], "ghosting");
      EXPECT_TRUE(GhostingFlagged(ghost.value, ghost.count)) << cycles;
      for (const uint32_t ch : {1u, 8u, 10u, 15u}) {
        const TMeasurement& clean = Find(board0[ch], "ghosting");
        EXPECT_FALSE(GhostingFlagged(clean.value, clean.count)) << ch << " " << clean.value;
      }
    }
  }
}

// The sample part's limits on ±5 V, as the shipped grounded rack's comment
// gives them.
const std::map<std::string_view, TLimits> SamplePart = {
    {"offset",               {-0.002, 0.002, TComparator::GELE, 0.0005}  },
    {"noise",                {{}, 0.0005, TComparator::LE, 0.00005}      },
    {"effective_resolution", {14.0, {}, TComparator::GE, 0.25}           },
    {"drift",                {-0.0005, 0.0005, TComparator::GELE, 0.0001}},
    {"crosstalk",            {{}, -86.0, TComparator::LE, 6.0}           },
};

TEST(AnalogHealthTest, ShippedGroundedRackFailsWarnsAndPassesAsItsCommentSays) {
  const auto loaded = simulator::LoadScenarioFile(SCENARIO_DIR "/grounded-rack.scn");
  ASSERT_TRUE(loaded.scenario) << loaded.error;
  // Twenty minutes of cycles in 2-minute drift windows; what is not a pass,
  // by channel in scan order.
  struct TRow {
    int64_t board;
    std::optional<uint32_t> aggressor;
    std::vector<std::string> findings;
  };
  std::vector<std::string> noisy;
  for (const char* ch : {"0", "1", "2", "3", "4", "5", "6", "7"}) {
    noisy.push_back(std::string(ch) + " noise fail");
    noisy.push_back(std::string(ch) + " effective_resolution warn");
  }
  // clang-format off
  const TRow rows[] = {
      {0, {}, {}},
      {1, {}, {}},
      {2, {}, {"3 offset fail", "5 offset warn"}},
      {3, {}, noisy},
      {4, {}, {"6 drift fail"}},
      // The coupled square is noise on the victim too, too much of it for
      // its drift to be judged.
      {5, 0,  {"1 noise fail", "1 effective_resolution fail", "1 drift not judged",
               "1 crosstalk fail", "2 crosstalk warn"}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE("board " + std::to_string(row.board));
    const TSnapshot channels =
        RunBoard(*loaded.scenario, row.board,
                 {.driftWindowSamples = DriftWindowSamples(120.0, 0.1), .aggressor = row.aggressor},
                 {20 * Minute})
            .at(20 * Minute);
    std::vector<std::string> findings;
    for (uint32_t ch = 0; ch < channels.size(); ++ch) {
      if (row.aggressor == ch) {
        continue;  // driven on purpose
      }
      for (TMeasurement m : channels[ch]) {
        if (m.name == "ghosting") {
          EXPECT_FALSE(GhostingFlagged(m.value, m.count)) << ch;
        }
        const auto limits = SamplePart.find(m.name);
        if (limits == SamplePart.end()) {
          continue;
        }
        m.limits = limits->second;
        const TVerdict verdict = Judge(m);
        if (verdict != TVerdict::Pass) {
          findings.push_back(std::to_string(ch) + " " + m.name + " " +
                             std::string(VerdictName(verdict)));
        }
      }
    }
    EXPECT_EQ(findings, row.findings);
  }
}

TEST(AnalogHealthTest, TooShortARunIsNotJudged) {
  const auto loaded = simulator::LoadScenarioFile(SCENARIO_DIR "/grounded-rack.scn");
  ASSERT_TRUE(loaded.scenario) << loaded.error;
  // Ten cycles (1 s) of board 2's input 3: its offset, 2.6 mV with a
  // standard error of 0.08 mV, is judged against the 0.5 mV band already;
  // the noise's and the resolution's errors are above a third of their
  // bands, and the drift has no second window yet.
  const TSnapshot channels =
      RunBoard(*loaded.scenario, 2, {.driftWindowSamples = 600, .aggressor = {}}, {10}).at(10);
  std::map<std::string, TVerdict> verdicts;
  for (TMeasurement m : channels[3]) {
    if (const auto limits = SamplePart.find(m.name); limits != SamplePart.end()) {
      m.limits = limits->second;
      verdicts[m.name] = Judge(m);
    }
  }
  const std::map<std::string, TVerdict> expected = {
      {"offset",               TVerdict::Fail     },
      {"noise",                TVerdict::NotJudged},
      {"effective_resolution", TVerdict::NotJudged},
      {"drift",                TVerdict::NotJudged},
  };
  EXPECT_EQ(verdicts, expected);
}

}  // namespace

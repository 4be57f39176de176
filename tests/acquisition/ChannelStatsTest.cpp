// The analog estimators and the judging of their measurements, on made-up
// series; AnalogHealthTest has them on the simulated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChannelStats.h"

namespace {

using namespace acquisition;

// The textbook two-pass figures, for comparison.
double TwoPassVariance(const std::vector<double>& xs) {
  // Takes the mean first and then sums squared deviations from it, so values near 1e6 lose no
  // digits. The n - 1 divisor gives the sample variance, which the running estimator has to match;
  // every call here passes 1000 values.
  double mean = 0;
  for (double x : xs) {
    mean += x;
  }
  mean /= static_cast<double>(xs.size());
  double sum = 0;
  for (double x : xs) {
    sum += (x - mean) * (x - mean);
  }
  return sum / static_cast<double>(xs.size() - 1);
}

TEST(ChannelStatsTest, RunningStatsMatchTwoPassEvenFarFromZero) {
  // A large common part is where a sum of squares loses every digit.
  for (const double base : {0.0, -3.75, 1e6}) {
    std::vector<double> xs;
    TRunningStats stats;
    for (int i = 0; i < 1000; ++i) {
      // A spread of about 1e-3 sits on the base. At 1e6 each square is near 1e12 while the
      // variance is below 1e-6, so a one-pass sum of squares would cancel it away.
      const double x = base + 1e-3 * std::sin(i * 0.7) + 1e-4 * (i % 7);
      xs.push_back(x);
      stats.Add(x);
    }
    SCOPED_TRACE(base);
    EXPECT_EQ(stats.Count(), 1000u);
    EXPECT_NEAR(stats.Variance(), TwoPassVariance(xs), 1e-6 * TwoPassVariance(xs));
    EXPECT_DOUBLE_EQ(stats.Max() - stats.Min(), *std::max_element(xs.begin(), xs.end()) -
                                                    *std::min_element(xs.begin(), xs.end()));
    EXPECT_NEAR(stats.MeanStandardError(), std::sqrt(TwoPassVariance(xs) / 1000), 1e-9);
  }
}

TEST(ChannelStatsTest, TooFewSamplesGiveNoFigures) {
  TRunningStats stats;
  // With no samples, Mean and Min are NaN rather than zero.
  EXPECT_TRUE(std::isnan(stats.Mean()));
  EXPECT_TRUE(std::isnan(stats.Min()));
  stats.Add(2.5);
  // One sample fixes the mean and both extremes, but the variance divides by n - 1 = 0 and stays
  // NaN.
  EXPECT_EQ(stats.Mean(), 2.5);
  EXPECT_EQ(stats.Max() - stats.Min(), 0.0);
  EXPECT_TRUE(std::isnan(stats.Variance()));

  TRunningCovariance constant;
  // x is held at 1.0 while y rises. Since x has no spread, slope and correlation come out NaN
  // instead of infinite.
  for (int i = 0; i < 10; ++i) {
    constant.Add(1.0, i);
  }
  EXPECT_TRUE(std::isnan(constant.Correlation()));
  EXPECT_TRUE(std::isnan(constant.Slope()));
}

TEST(ChannelStatsTest, SlopeAndItsErrorFromTheResiduals) {
  // y = -0.002 x + 0.5 with residuals of ±1e-4 alternating, x a square wave
  // of ±10 two samples high and two low, so that the residuals are
  // orthogonal to it: the slope is exact and its error follows from them.
  TRunningCovariance c;
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    // x runs +10, +10, -10, -10 and r runs +, -, +, -, so x times r sums to zero over each four
    // samples and the fitted slope stays exactly -0.002.
    const double x = (i / 2) % 2 == 0 ? 10.0 : -10.0;
    const double r = i % 2 == 0 ? 1e-4 : -1e-4;
    c.Add(x, -0.002 * x + 0.5 + r);
  }
  EXPECT_NEAR(c.Slope(), -0.002, 1e-9);
  // The residual spread 1e-4 is divided by sqrt(n times var x), with var x = 100: 1e-4 / sqrt(1000
  // * 100) is about 3.2e-7.
  EXPECT_NEAR(c.SlopeStandardError(), 1e-4 / std::sqrt(n * 100.0), 1e-8);
  EXPECT_NEAR(c.Correlation(), -1.0, 1e-3);
}

// The window is seconds divided by the sample period, 600 / 0.1 = 6000. It is refused below 60 s,
// for the NaN, infinite, zero and negative entries, and where the count would not fit in uint64_t,
// as 600 / 1e-300 would not.
TEST(ChannelStatsTest, DriftWindowsAreAtLeastAMinute) {
  struct TRow {
    double seconds;
    double secondsPerSample;
    uint64_t samples;  // 0: refused
  };
  // clang-format off
  const TRow rows[] = {
      {600.0,  0.1,  6000},
      {60.0,   0.1,  600},
      {60.0,   1.0,  60},
      {59.99,  0.1,  0},
      {-600.0, 0.1,  0},
      {NAN,    0.1,  0},
      {INFINITY, 0.1, 0},
      {600.0,  0.0,  0},
      {600.0,  -0.1, 0},
      {600.0,  NAN,  0},
      {600.0,  1e-300, 0},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.seconds) + " s at " + std::to_string(row.secondsPerSample));
    if (row.samples == 0) {
      EXPECT_THROW(DriftWindowSamples(row.seconds, row.secondsPerSample), std::invalid_argument);
    } else {
      EXPECT_EQ(DriftWindowSamples(row.seconds, row.secondsPerSample), row.samples);
    }
  }
}

TEST(ChannelStatsTest, DriftIsTheLatestCompleteWindowLessTheFirst) {
  // Windows of three samples: Add returns true on each third sample, when a window completes.
  // Windows of all 1 and all 2 give a drift of 2 - 1 = 1, and with no spread in either the error
  // is 0.
  TDriftWindows drift(3);
  std::vector<bool> completed;
  for (const double x : {1.0, 1.0, 1.0, 2.0, 2.0, 2.0}) {
    completed.push_back(drift.Add(x));
  }
  EXPECT_EQ(completed, (std::vector<bool>{false, false, true, false, false, true}));
  EXPECT_DOUBLE_EQ(drift.Drift(), 1.0);
  EXPECT_EQ(drift.StandardError(), 0.0);
  for (const double x : {5.0, 4.0, 6.0, 100.0, 100.0}) {  // the last window is not complete
    drift.Add(x);
  }
  // The window {5, 4, 6} is the latest complete one, with mean 5, so the drift is 5 - 1 = 4. The
  // two 100s form no window and change nothing.
  EXPECT_EQ(drift.Windows(), 3u);
  EXPECT_DOUBLE_EQ(drift.Drift(), 4.0);
  EXPECT_DOUBLE_EQ(drift.Latest().Mean(), 5.0);
  EXPECT_DOUBLE_EQ(drift.StandardError(), std::sqrt(1.0 / 3));  // (sd 1)/sqrt(3), first 0

  // Five samples complete only one window of three, and drift needs two, so both figures are NaN.
  TDriftWindows one(3);
  for (int i = 0; i < 5; ++i) {
    one.Add(i);
  }
  EXPECT_TRUE(std::isnan(one.Drift()));
  EXPECT_TRUE(std::isnan(one.StandardError()));
}

// A value inside the limits passes, gets Warn inside the marginal band next to a limit, or fails
// past it; GE/GT and LE/LT make an end inclusive or exclusive. The margin is the band, or half the
// span if there is none, or the limit's magnitude for a one-sided limit with no band. An error
// above a third of the margin gives NotJudged, and so does a value past a limit by less than three
// errors, such as 2.5 with an error of 1.
TEST(ChannelStatsTest, JudgedAgainstLimitsBandAndStandardError) {
  using TCmp = TComparator;
  using TVer = TVerdict;
  struct TRow {
    TLimits limits;
    double value;
    double standardError;
    TVerdict verdict;
  };
  // clang-format off
  const TRow rows[] = {
      {{-2.0, 2.0, TCmp::GELE, 0.5},  0.0,   0.01,  TVer::Pass},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  1.6,   0.01,  TVer::Warn},   // inside the band below high
      {{-2.0, 2.0, TCmp::GELE, 0.5}, -1.6,   0.01,  TVer::Warn},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  1.5,   0.01,  TVer::Pass},   // at the band's edge
      {{-2.0, 2.0, TCmp::GELE, 0.5},  2.0,   0.01,  TVer::Warn},   // on the limit, inclusive
      {{-2.0, 2.0, TCmp::GTLT, 0.5},  2.0,   0.01,  TVer::Fail},   // on the limit, exclusive
      {{-2.0, 2.0, TCmp::GELT, 0.5}, -2.0,   0.01,  TVer::Warn},
      {{-2.0, 2.0, TCmp::GTLE, 0.5}, -2.0,   0.01,  TVer::Fail},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  2.01,  0.01,  TVer::Fail},
      {{-2.0, 2.0, TCmp::GELE, 0.5}, -7.0,   0.01,  TVer::Fail},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  0.0,   0.17,  TVer::NotJudged},  // 0.17 > 0.5 / 3
      {{-2.0, 2.0, TCmp::GELE, 0.5},  0.0,   0.16,  TVer::Pass},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  2.5,   1.0,   TVer::NotJudged},  // outside, but within 3 se
      {{-2.0, 2.0, TCmp::GELE, 0.5},  5.01,  1.0,   TVer::Fail},   // more than 3 se beyond
      {{-2.0, 2.0, TCmp::GELE, 0.5}, -5.01,  1.0,   TVer::Fail},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  4.99,  1.0,   TVer::NotJudged},
      {{-2.0, 2.0, TCmp::GELE, 0.0},  1.9,   0.6,   TVer::Pass},   // no band: half the span, 2
      {{-2.0, 2.0, TCmp::GELE, 0.0},  1.9,   0.7,   TVer::NotJudged},
      {{{},   -86.0, TCmp::LE, 3.0}, -100.0, 0.5,   TVer::Pass},   // crosstalk in dB
      {{{},   -86.0, TCmp::LE, 3.0},  -87.0, 0.5,   TVer::Warn},
      {{{},   -86.0, TCmp::LE, 3.0},  -85.0, 0.5,   TVer::Fail},
      {{{},   -86.0, TCmp::LT, 3.0},  -86.0, 0.5,   TVer::Fail},
      {{{},   -86.0, TCmp::LE, 0.0},  -85.0, 30.0,  TVer::NotJudged},  // margin |-86|
      {{{},   4e-4,  TCmp::LE, 5e-5},  3e-4, 1e-6,  TVer::Pass},   // noise in V
      {{14.0, {},    TCmp::GE, 0.5},   14.2, 0.01,  TVer::Warn},   // resolution in bits
      {{14.0, {},    TCmp::GT, 0.5},   14.0, 0.01,  TVer::Fail},
      {{14.0, {},    TCmp::GE, 0.5},   13.0, 0.01,  TVer::Fail},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  NAN,   0.01,  TVer::NotJudged},
      {{-2.0, 2.0, TCmp::GELE, 0.5},  0.0,   NAN,   TVer::NotJudged},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.value) + " +- " + std::to_string(row.standardError));
    // Every row's limits must be valid first, so no verdict here rests on malformed limits.
    ASSERT_EQ(LimitsError(row.limits), "");
    const TMeasurement m{"m", row.value, "V", row.standardError, 600, row.limits};
    EXPECT_EQ(VerdictName(Judge(m)), VerdictName(row.verdict));
  }
  // Zero samples gives NotJudged however small the stated error.
  EXPECT_EQ(Judge({
                "m", 0.0, "V", 0.01, 0, TLimits{-2.0, 2.0, TCmp::GELE, 0.5}
  }),
            TVer::NotJudged);
  // No limits at all is reported as Unlimited, a verdict of its own.
  EXPECT_EQ(Judge({"m", 0.0, "V", 0.01, 600, std::nullopt}), TVer::Unlimited);
  // An upper bound passes clear of the band, and is not judged otherwise.
  const TLimits crosstalk{{}, -86.0, TCmp::LE, 6.0};
  // With the trailing flag set, only a value below the limit less its band passes (-120 < -86 -
  // 6). Both -90 in the band and -50 past the limit give NotJudged where they would otherwise give
  // Warn and Fail.
  EXPECT_EQ(Judge({"c", -120.0, "dB", 0.1, 600, crosstalk, true}), TVer::Pass);
  EXPECT_EQ(Judge({"c", -90.0, "dB", 0.1, 600, crosstalk, true}), TVer::NotJudged);
  EXPECT_EQ(Judge({"c", -50.0, "dB", 0.1, 600, crosstalk, true}), TVer::NotJudged);
  EXPECT_EQ(Judge({"c", -50.0, "dB", 9.0, 600, crosstalk, true}), TVer::NotJudged);
  // A stated fraction of the margin instead of the default third.
  EXPECT_EQ(Judge(
                {
                    "m", 0.0, "V", 0.2, 600, TLimits{-2.0, 2.0, TCmp::GELE, 0.5}
  },
                0.5),
            TVer::Pass);
}

// LimitsError returns an empty string for valid limits and otherwise says what is wrong. A band
// reaching the middle of the span, 2.0 on -2 to 2, is refused while 1.99 is kept, and equal limits
// with no band are valid.
TEST(ChannelStatsTest, BadLimitsSayWhatIsWrong) {
  using TCmp = TComparator;
  struct TRow {
    TLimits limits;
    std::string error;
  };
  // clang-format off
  const TRow rows[] = {
      {{{},   2.0,  TCmp::GELE, 0.0}, "the comparison needs a low limit"},
      {{-2.0, {},   TCmp::GTLT, 0.0}, "the comparison needs a high limit"},
      {{{},   {},   TCmp::GE,   0.0}, "the comparison needs a low limit"},
      {{{},   {},   TCmp::LT,   0.0}, "the comparison needs a high limit"},
      {{2.0,  -2.0, TCmp::GELE, 0.0}, "the low limit is above the high limit"},
      {{NAN,  2.0,  TCmp::GELE, 0.0}, "a limit is not a finite number"},
      {{{},   INFINITY, TCmp::LE, 0.0}, "a limit is not a finite number"},
      {{-2.0, 2.0,  TCmp::GELE, -0.1}, "the marginal band is negative or not a number"},
      {{-2.0, 2.0,  TCmp::GELE, NAN},  "the marginal band is negative or not a number"},
      {{-2.0, 2.0,  TCmp::GELE, 2.0},  "the marginal band covers the whole span between the limits"},
      {{-2.0, 2.0,  TCmp::GELE, 1.99}, ""},
      {{2.0,  2.0,  TCmp::GELE, 0.0},  ""},
      {{{},   -86.0, TCmp::LE,  3.0},  ""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(LimitsError(row.limits), row.error) << row.error;
  }
}

TEST(ChannelStatsTest, SamplesToJudgeScaleAsTheSquareOfTheError) {
  // 0.1 after 100 samples; a third of a margin of 0.1 needs 3 times less.
  EXPECT_EQ(SamplesToJudge(0.1, 100, 0.1), 900u);
  EXPECT_EQ(SamplesToJudge(0.1, 100, 0.1, 0.5), 400u);
  EXPECT_EQ(SamplesToJudge(0.01, 100, 0.1), 9u);
  EXPECT_EQ(SamplesToJudge(NAN, 100, 0.1), 0u);
  EXPECT_EQ(SamplesToJudge(0.1, 100, 0.0), 0u);
  // What it says is enough is enough.
  const double se = 0.8 / std::sqrt(600.0);
  const TLimits limits{-1, 1, TComparator::GELE, 0.011};
  // The margin here is the band, 0.011. 600 * (0.8 / sqrt(600))^2 / (0.011 / 3)^2 = 0.64 * 9 /
  // 0.000121, about 47603.3, which rounds up to 47604.
  const uint64_t n = SamplesToJudge(se, 600, Margin(limits));
  EXPECT_EQ(n, 47604u);
  const auto after = [&](uint64_t count) {
    return Judge({"m", 0.0, "LSB", 0.8 / std::sqrt(static_cast<double>(count)), count, limits});
  };
  EXPECT_EQ(after(n), TVerdict::Pass);
  EXPECT_EQ(after(n - 1), TVerdict::NotJudged);
}

TEST(ChannelStatsTest, GhostingIsFlaggedAboveThreeOverRootN) {
  // A value is flagged when |r| exceeds 3 / sqrt(n), which is 0.03 at 10000. Equal is not flagged,
  // and NaN or zero samples never are.
  EXPECT_FALSE(GhostingFlagged(0.03, 10000));
  EXPECT_TRUE(GhostingFlagged(0.0301, 10000));
  EXPECT_TRUE(GhostingFlagged(-0.0301, 10000));
  EXPECT_FALSE(GhostingFlagged(NAN, 10000));
  EXPECT_FALSE(GhostingFlagged(1.0, 0));
}

std::vector<std::string> Names(const std::vector<TMeasurement>& ms) {
  std::vector<std::string> names;
  for (const TMeasurement& m : ms) {
    names.push_back(m.name);
  }
  return names;
}

TEST(ChannelStatsTest, BoardAnalysisLeavesOutWhatWasNotRead) {
  // Four channels at range code 1, drift windows of two samples and no aggressor. Short readouts
  // leave the later channels unread, and NaN counts as not read.
  TBoardAnalysis board(4, ScaleOfRange(1), {.driftWindowSamples = 2, .aggressor = {}});
  // clang-format off
  const std::vector<std::vector<double>> readouts = {
      {0.0, 1.0, 2.0, 3.0},
      {0.1, NAN, 2.1, 3.1},
      {0.2, 1.2},
      {},
      {0.3, 1.3, 2.3, 3.3},
  };
  // clang-format on
  for (const auto& readout : readouts) {
    board.Add(readout);
  }
  EXPECT_EQ(board.Channel(0).values.Count(), 4u);
  EXPECT_EQ(board.Channel(1).values.Count(), 3u);
  EXPECT_EQ(board.Channel(2).values.Count(), 3u);
  // Coupling pairs a channel with the one before it and counts only readouts where both have
  // numbers: channel 1 with channel 0 in readouts 0, 2 and 4.
  EXPECT_EQ(board.Channel(1).coupling.Count(), 3u);
  EXPECT_EQ(board.Channel(2).coupling.Count(), 2u);  // not beside the missing 1.1
  EXPECT_DOUBLE_EQ(board.Channel(1).values.Mean(), 3.5 / 3);
  const std::vector<std::string> first = {"offset",    "offset_lsb",   "noise",
                                          "noise_lsb", "peak_to_peak", "effective_resolution",
                                          "drift"};
  // Channel 0 has no channel before it, so it lacks the ghosting figure that later channels add.
  EXPECT_EQ(Names(board.Measurements(0)), first);
  std::vector<std::string> later = first;
  later.push_back("ghosting");
  EXPECT_EQ(Names(board.Measurements(3)), later);

  TBoardAnalysis driven(4, ScaleOfRange(1), {.driftWindowSamples = 2, .aggressor = 2});
  driven.Add(std::vector<double>{0.0, 1.0, 2.0, 3.0});
  EXPECT_EQ(Names(driven.Measurements(2)), first);  // the aggressor itself
  later.back() = "crosstalk";
  // With channel 2 as the aggressor, channel 0 reports crosstalk in place of ghosting.
  EXPECT_EQ(Names(driven.Measurements(0)), later);
}

TEST(ChannelStatsTest, QuietConstantChannelKeepsFiniteFigures) {
  // Every reading the same: no noise to see, no coupling to see.
  TBoardAnalysis board(2, ScaleOfRange(1), {.driftWindowSamples = 10, .aggressor = 0});
  for (int i = 0; i < 100; ++i) {
    board.Add(std::vector<double>{i % 2 == 0 ? 10.0 : -10.0, 0.0003125});
  }
  for (const TMeasurement& m : board.Measurements(1)) {
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(std::isfinite(m.value));
    EXPECT_TRUE(std::isfinite(m.standardError));
  }
  const auto ms = board.Measurements(1);
  EXPECT_DOUBLE_EQ(ms[1].value, 1.0);                                 // offset_lsb
  // With no spread, the noise is taken as the rounding's own 1/sqrt(12) count, so the resolution
  // is log2 of the 32000-count span over it.
  EXPECT_DOUBLE_EQ(ms[5].value, std::log2(32000 * std::sqrt(12.0)));  // the rounding's floor
  EXPECT_DOUBLE_EQ(ms[7].value, -200.0);                              // crosstalk floor
}

}  // namespace

// A channel measured as an instrument: streaming estimators of its offset,
// noise, drift and coupling, each in constant memory and O(1) a sample, and
// the measurement they give, judged against limits with a marginal band.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace acquisition {

inline constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Welford's running mean and variance, with the extremes.
class TRunningStats {
 public:
  void Add(double x);
  uint64_t Count() const { return n_; }
  double Mean() const { return n_ > 0 ? mean_ : NotANumber; }
  // The sample variance (n - 1); NaN below two samples.
  double Variance() const;
  double StdDev() const;
  double Min() const { return n_ > 0 ? min_ : NotANumber; }
  double Max() const { return n_ > 0 ? max_ : NotANumber; }
  // The standard error of the mean.
  double MeanStandardError() const;

 private:
  uint64_t n_ = 0;
  double mean_ = 0.0;
  double m2_ = 0.0;
  double min_ = 0.0;
  double max_ = 0.0;
};

// The running co-moment of two series taken in pairs (Welford's update).
class TRunningCovariance {
 public:
  void Add(double x, double y);
  uint64_t Count() const { return n_; }
  double Covariance() const;
  // NaN when either series is constant.
  double Correlation() const;
  // The least-squares y per unit of x, and its standard error from the
  // residuals; NaN while x is constant or below three pairs.
  double Slope() const;
  double SlopeStandardError() const;

 private:
  uint64_t n_ = 0;
  double meanX_ = 0.0;
  double meanY_ = 0.0;
  double m2x_ = 0.0;
  double m2y_ = 0.0;
  double cxy_ = 0.0;
};

// Mains at 49.95 Hz aliases to a 20 s period at 10 readouts a second: a
// window must be much longer than that.
inline constexpr double MinDriftWindowSeconds = 60.0;
inline constexpr double DefaultDriftWindowSeconds = 600.0;

// Samples in a drift window of `seconds` at one sample every
// `secondsPerSample`; std::invalid_argument under MinDriftWindowSeconds or
// for a period that is not positive.
uint64_t DriftWindowSamples(double seconds, double secondsPerSample);

// Consecutive windows of a fixed number of samples: the drift is the mean of
// the latest complete window less that of the first.
class TDriftWindows {
 public:
  explicit TDriftWindows(uint64_t samples);

  // True when x completed a window.
  bool Add(double x);
  uint64_t Samples() const { return samples_; }
  uint64_t Windows() const { return windows_; }
  // The latest complete window, for a record of each.
  const TRunningStats& Latest() const { return latest_; }
  // NaN below two complete windows.
  double Drift() const;
  double StandardError() const;

 private:
  uint64_t samples_;
  uint64_t windows_ = 0;
  TRunningStats first_;
  TRunningStats latest_;
  TRunningStats current_;
};

// A limit's comparison, as the production-test frameworks name them: GE is
// value >= low, LT value < high, GELE low <= value <= high, and so on.
enum class TComparator : uint8_t { GELE, GTLT, GELT, GTLE, GE, GT, LE, LT };

struct TLimits {
  std::optional<double> low;
  std::optional<double> high;
  TComparator comparator = TComparator::GELE;
  // The marginal band inside each limit, in the measurement's unit: a value
  // closer than this to a limit it passes is a warning.
  double band = 0.0;
};

// What is wrong with the limits (a bound the comparator needs is missing, a
// bound is not finite, low above high, a negative band or one that covers
// the whole span); empty when nothing.
std::string LimitsError(const TLimits& limits);

// The distance a measurement's standard error is set against: the band, or
// without one half the span of two limits, or the one limit's magnitude.
double Margin(const TLimits& limits);

struct TMeasurement {
  std::string name;  // offset, offset_lsb, noise, noise_lsb, peak_to_peak, ...
  double value = NotANumber;
  std::string_view unit;  // "V", "LSB", "bits", "dB"; empty for a ratio
  double standardError = NotANumber;
  uint64_t count = 0;  // samples behind the value
  std::optional<TLimits> limits;
  // The value is an upper bound: nothing was seen above it (a crosstalk
  // below what the run can tell from noise). It passes or is not judged.
  bool atMost = false;
};

enum class TVerdict : uint8_t {
  Pass,
  Warn,       // inside the marginal band
  Fail,       // outside a limit
  NotJudged,  // the run is too short for the limit, or no value yet
  Unlimited,  // measured and reported, no limits to judge it by
};
std::string_view VerdictName(TVerdict verdict);

// Too short a run: the standard error above this fraction of the margin,
// so that three standard errors fit in the band.
inline constexpr double DefaultJudgedFraction = 1.0 / 3.0;

// Not judged when the standard error is above `fraction` of the margin,
// unless the value is beyond a limit by more than standard error / fraction:
// a channel far out of its limits fails however short the run. The limits
// must be free of LimitsError's mistakes.
TVerdict Judge(const TMeasurement& measurement, double fraction = DefaultJudgedFraction);

// How many samples make a measurement judged whose standard error is
// `standardError` after `count` samples (it falls as 1 / sqrt(n)); 0 when it
// can be no better (a standard error that is not finite, or no margin).
uint64_t SamplesToJudge(double standardError, uint64_t count, double margin,
                        double fraction = DefaultJudgedFraction);

// Without a named aggressor, a correlation with the previous channel above
// 3 / sqrt(n) is ghosting.
bool GhostingFlagged(double correlation, uint64_t count);

// Volts per count and the range's full span (±5 V: 10 V), for the LSB
// figures and the effective resolution.
struct TChannelScale {
  double voltsPerCount = 0.0;
  double fullScaleVolts = 0.0;
};
// The scale of a range code of RangeTable.h: its nominal span of 32000 counts.
TChannelScale ScaleOfRange(int rangeCode);

struct TAnalogOptions {
  uint64_t driftWindowSamples = 6000;  // 10 minutes at 10 readouts a second
  // The channel driven as the aggressor, by its place in the scan; without
  // one, each channel is correlated with the one before it.
  std::optional<uint32_t> aggressor;
};

// One channel's estimators.
struct TChannelStats {
  explicit TChannelStats(uint64_t driftWindowSamples) : drift(driftWindowSamples) {}

  TRunningStats values;
  TDriftWindows drift;
  // With the aggressor (x) or the previous channel (x).
  TRunningCovariance coupling;
};

// Every channel of one board, one readout at a time.
class TBoardAnalysis {
 public:
  TBoardAnalysis(uint32_t channels, TChannelScale scale, TAnalogOptions options);

  // One readout, the channels' volts in scan order; a channel that is NaN or
  // missing (a short readout) is left out of this readout, and so are the
  // pairs it belongs to. True when a drift window was completed.
  bool Add(std::span<const double> volts);

  uint32_t Channels() const { return static_cast<uint32_t>(channels_.size()); }
  const TChannelStats& Channel(uint32_t channel) const { return channels_.at(channel); }
  // The channel's measurements, without limits: offset, offset_lsb, noise,
  // noise_lsb, peak_to_peak, effective_resolution, drift, and crosstalk
  // (beside an aggressor) or ghosting (after the first channel). A crosstalk
  // within 3 standard errors of none is given as that bound, atMost.
  std::vector<TMeasurement> Measurements(uint32_t channel) const;

 private:
  TChannelScale scale_;
  TAnalogOptions options_;
  std::vector<TChannelStats> channels_;
};

}  // namespace acquisition

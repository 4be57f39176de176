/*
 * Implements the streaming estimators and the judging of what they measure. TRunningStats and
 * TRunningCovariance update Welford sums one sample at a time. TDriftWindows chains TRunningStats
 * into fixed windows and keeps the first and latest complete ones. TBoardAnalysis feeds each
 * readout to one TChannelStats per channel and turns their sums into TMeasurements. Judge sets
 * those against TLimits that LimitsError has already accepted.
 */
#include "ChannelStats.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "RangeTable.h"

namespace acquisition {

namespace {

// 20 log10 of a ratio; a coupling too small to tell from zero reads as the
// floor, so that a record never holds minus infinity.
constexpr double CouplingFloor = 1e-10;  // -200 dB
// Converts a relative error to dB: d(20 log10 r) is (20 / ln 10) dr / r, about 8.686 dr / r.
const double DbPerNeper = 20.0 / std::numbers::ln10;

// An absent bound passes, so only a present NaN or infinite bound is refused.
bool Finite(const std::optional<double>& bound) {
  return !bound || std::isfinite(*bound);
}

// Of the eight comparators, all but LE and LT bound the value from below.
bool NeedsLow(TComparator c) {
  return c != TComparator::LE && c != TComparator::LT;
}

bool NeedsHigh(TComparator c) {
  return c != TComparator::GE && c != TComparator::GT;
}

// Under a strict low bound, a value equal to the limit is outside.
bool StrictLow(TComparator c) {
  return c == TComparator::GTLT || c == TComparator::GTLE || c == TComparator::GT;
}

bool StrictHigh(TComparator c) {
  return c == TComparator::GTLT || c == TComparator::GELT || c == TComparator::LT;
}

}  // namespace

// The first sample seeds the extremes, so the zero initial values never count. Example: adding 1
// then 3 gives mean 2 and m2 of 2 times 1, so the variance is 2.
void TRunningStats::Add(double x) {
  ++n_;
  if (n_ == 1) {
    min_ = max_ = x;
  } else {
    min_ = std::min(min_, x);
    max_ = std::max(max_, x);
  }
  const double delta = x - mean_;
  mean_ += delta / static_cast<double>(n_);
  m2_ += delta * (x - mean_);
}

double TRunningStats::Variance() const {
  return n_ > 1 ? m2_ / static_cast<double>(n_ - 1) : NotANumber;
}

double TRunningStats::StdDev() const {
  return std::sqrt(Variance());
}

// Below two samples the variance is NaN, and so is this.
double TRunningStats::MeanStandardError() const {
  return std::sqrt(Variance() / static_cast<double>(n_));
}

// dx and dy are taken before the means move; each sum multiplies an old deviation by a new one, as
// in the single-series update.
void TRunningCovariance::Add(double x, double y) {
  ++n_;
  const double n = static_cast<double>(n_);
  const double dx = x - meanX_;
  const double dy = y - meanY_;
  meanX_ += dx / n;
  meanY_ += dy / n;
  m2x_ += dx * (x - meanX_);
  m2y_ += dy * (y - meanY_);
  cxy_ += dx * (y - meanY_);
}

double TRunningCovariance::Covariance() const {
  return n_ > 1 ? cxy_ / static_cast<double>(n_ - 1) : NotANumber;
}

// The clamp keeps rounding from giving a magnitude just above 1.
double TRunningCovariance::Correlation() const {
  if (n_ < 2 || m2x_ <= 0.0 || m2y_ <= 0.0) {
    return NotANumber;
  }
  return std::clamp(cxy_ / std::sqrt(m2x_ * m2y_), -1.0, 1.0);
}

// These are the same conditions as SlopeStandardError's, so a slope never comes without its error.
double TRunningCovariance::Slope() const {
  return n_ > 2 && m2x_ > 0.0 ? cxy_ / m2x_ : NotANumber;
}

double TRunningCovariance::SlopeStandardError() const {
  if (n_ <= 2 || m2x_ <= 0.0) {
    return NotANumber;
  }
  // What y keeps once the slope is taken out, per degree of freedom.
  const double residual = std::max(0.0, m2y_ - cxy_ * cxy_ / m2x_);
  return std::sqrt(residual / static_cast<double>(n_ - 2) / m2x_);
}

// The negated comparisons also reject NaN. Example: 600 s at 0.1 s a sample gives 6000 samples.
// The 1e15 cap comes before the cast to an integer.
uint64_t DriftWindowSamples(double seconds, double secondsPerSample) {
  if (!(seconds >= MinDriftWindowSeconds) || !std::isfinite(seconds)) {
    throw std::invalid_argument("a drift window is at least 60 s");
  }
  if (!(secondsPerSample > 0.0) || !std::isfinite(secondsPerSample)) {
    throw std::invalid_argument("the time between samples must be positive");
  }
  const double samples = seconds / secondsPerSample;
  if (!(samples < 1e15)) {
    throw std::invalid_argument("a drift window of that many samples would never end");
  }
  return std::max<uint64_t>(2, static_cast<uint64_t>(std::llround(samples)));
}

TDriftWindows::TDriftWindows(uint64_t samples) : samples_(std::max<uint64_t>(samples, 2)) {}

// When a window fills, it becomes latest (and first, the first time) and a new one starts. With 3
// samples, Drift exists from the sixth sample on.
bool TDriftWindows::Add(double x) {
  current_.Add(x);
  if (current_.Count() < samples_) {
    return false;
  }
  if (windows_ == 0) {
    first_ = current_;
  }
  latest_ = current_;
  current_ = TRunningStats();
  ++windows_;
  return true;
}

double TDriftWindows::Drift() const {
  return windows_ >= 2 ? latest_.Mean() - first_.Mean() : NotANumber;
}

// The two windows hold different samples and are treated as independent, so their errors add in
// quadrature.
double TDriftWindows::StandardError() const {
  if (windows_ < 2) {
    return NotANumber;
  }
  const double a = first_.MeanStandardError();
  const double b = latest_.MeanStandardError();
  return std::sqrt(a * a + b * b);
}

// Missing bounds are checked before anything dereferences them. Example: low 0, high 1 and band
// 0.5 give 2 × 0.5 ≥ 1, which is refused.
std::string LimitsError(const TLimits& limits) {
  const TComparator c = limits.comparator;
  if (NeedsLow(c) && !limits.low) {
    return "the comparison needs a low limit";
  }
  if (NeedsHigh(c) && !limits.high) {
    return "the comparison needs a high limit";
  }
  if (!Finite(limits.low) || !Finite(limits.high)) {
    return "a limit is not a finite number";
  }
  if (NeedsLow(c) && NeedsHigh(c) && *limits.low > *limits.high) {
    return "the low limit is above the high limit";
  }
  if (!(limits.band >= 0.0) || !std::isfinite(limits.band)) {
    return "the marginal band is negative or not a number";
  }
  if (NeedsLow(c) && NeedsHigh(c) && limits.band > 0.0 &&
      2.0 * limits.band >= *limits.high - *limits.low) {
    return "the marginal band covers the whole span between the limits";
  }
  return {};
}

// The bounds are dereferenced without checks, so this needs limits that LimitsError accepted.
// Example: GELE from 0 to 1 without a band gives 0.5; GE with low −2 gives 2.
double Margin(const TLimits& limits) {
  if (limits.band > 0.0) {
    return limits.band;
  }
  const TComparator c = limits.comparator;
  if (NeedsLow(c) && NeedsHigh(c)) {
    return (*limits.high - *limits.low) / 2.0;
  }
  return std::abs(NeedsLow(c) ? *limits.low : *limits.high);
}

std::string_view VerdictName(TVerdict verdict) {
  switch (verdict) {
    case TVerdict::Pass:
      return "pass";
    case TVerdict::Warn:
      return "warn";
    case TVerdict::Fail:
      return "fail";
    case TVerdict::NotJudged:
      return "not judged";
    case TVerdict::Unlimited:
      return "no limits";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

TVerdict Judge(const TMeasurement& measurement, double fraction) {
  if (!measurement.limits) {
    return TVerdict::Unlimited;
  }
  const TLimits& limits = *measurement.limits;
  const double v = measurement.value;
  const double se = measurement.standardError;
  if (measurement.count == 0 || std::isnan(v) || std::isnan(se)) {
    return TVerdict::NotJudged;
  }
  const TComparator c = limits.comparator;
  const bool low = NeedsLow(c);
  const bool high = NeedsHigh(c);
  // How far past a limit the value is; 0 or less inside.
  const double beyond =
      std::max(low ? *limits.low - v : -INFINITY, high ? v - *limits.high : -INFINITY);
  const bool outside = (low && (StrictLow(c) ? v <= *limits.low : v < *limits.low)) ||
                       (high && (StrictHigh(c) ? v >= *limits.high : v > *limits.high));
  const bool inBand =
      (low && v - *limits.low < limits.band) || (high && *limits.high - v < limits.band);
  // Example: GELE from 0 to 1 with band 0.1 allows a standard error up to 0.0333. A value of 1.2
  // with standard error 0.05 is 0.2 beyond, more than 0.15, so it fails. A value of 1.1 is 0.1
  // beyond and is not judged.
  if (se > fraction * Margin(limits)) {
    return outside && !measurement.atMost && beyond > se / fraction ? TVerdict::Fail
                                                                    : TVerdict::NotJudged;
  }
  // The true value is only known to lie below the bound, so a bound reaching the band or a limit
  // can be neither passed nor failed.
  if (measurement.atMost && (outside || inBand)) {
    return TVerdict::NotJudged;
  }
  if (outside) {
    return TVerdict::Fail;
  }
  return inBand ? TVerdict::Warn : TVerdict::Pass;
}

// The standard error scales as 1 / sqrt(n), so the count must grow by the squared ratio. Example:
// 0.06 after 100 samples against 0.02 allowed gives 900.
uint64_t SamplesToJudge(double standardError, uint64_t count, double margin, double fraction) {
  const double allowed = fraction * margin;
  if (!std::isfinite(standardError) || !(allowed > 0.0) || count == 0) {
    return 0;
  }
  const double ratio = standardError / allowed;
  return static_cast<uint64_t>(std::ceil(static_cast<double>(count) * ratio * ratio));
}

// 1 / sqrt(n) is a near-zero correlation's standard error, so this is three of them; with n = 900
// the threshold is 0.1.
bool GhostingFlagged(double correlation, uint64_t count) {
  return count > 0 && std::abs(correlation) > 3.0 / std::sqrt(static_cast<double>(count));
}

// at() throws std::out_of_range outside codes 0 to 7. Example: code 1 gives 5/16000 V a count and
// 10 V full scale. Code 6 gives NaN for both.
TChannelScale ScaleOfRange(int rangeCode) {
  const double perCount = RangeScale.at(static_cast<size_t>(rangeCode));
  return {perCount, 32000.0 * perCount};
}

TBoardAnalysis::TBoardAnalysis(uint32_t channels, TChannelScale scale, TAnalogOptions options)
    : scale_(scale),
      options_(options),
      channels_(channels, TChannelStats(options.driftWindowSamples)) {}

// Past the span's end a channel reads as NaN, so a short readout skips channels instead of reading
// out of bounds. A pair is dropped when its x is NaN and for the aggressor itself.
bool TBoardAnalysis::Add(std::span<const double> volts) {
  const auto reading = [&](size_t k) { return k < volts.size() ? volts[k] : NotANumber; };
  const std::optional<uint32_t> aggressor = options_.aggressor;
  const double driver = aggressor ? reading(*aggressor) : NotANumber;
  bool window = false;
  for (size_t k = 0; k < channels_.size(); ++k) {
    const double v = reading(k);
    if (std::isnan(v)) {
      continue;
    }
    TChannelStats& channel = channels_[k];
    channel.values.Add(v);
    // drift.Add comes first so it runs for every channel even after a window is already reported.
    window = channel.drift.Add(v) || window;
    const double x = aggressor ? driver : (k > 0 ? reading(k - 1) : NotANumber);
    if (!std::isnan(x) && (!aggressor || k != *aggressor)) {
      channel.coupling.Add(x, v);
    }
  }
  return window;
}

std::vector<TMeasurement> TBoardAnalysis::Measurements(uint32_t channel) const {
  const TChannelStats& c = channels_.at(channel);
  const uint64_t n = c.values.Count();
  const double sigma = c.values.StdDev();
  // The standard error of a standard deviation of normal samples.
  const double sigmaError =
      n > 1 ? sigma / std::sqrt(2.0 * static_cast<double>(n - 1)) : NotANumber;
  const double lsb = scale_.voltsPerCount;
  // Noise below the counts' own rounding cannot be resolved: an ideal
  // converter's sigma, one count over sqrt(12), is the least it can read.
  const double resolvable = std::max(sigma, lsb / std::sqrt(12.0));
  std::vector<TMeasurement> out;
  const auto add = [&](std::string name, double value, std::string_view unit, double error,
                       uint64_t count) {
    out.push_back({std::move(name), value, unit, error, count, {}, false});
  };
  add("offset", c.values.Mean(), "V", c.values.MeanStandardError(), n);
  add("offset_lsb", c.values.Mean() / lsb, "LSB", c.values.MeanStandardError() / lsb, n);
  add("noise", sigma, "V", sigmaError, n);
  add("noise_lsb", sigma / lsb, "LSB", sigmaError / lsb, n);
  // An extreme seen, not an estimate: no sampling error to give.
  add("peak_to_peak", c.values.Max() - c.values.Min(), "V", n > 0 ? 0.0 : NotANumber, n);
  // Example: ±5 V gives lsb 3.125e-4 V and a floor of 9.02e-5 V, so resolution tops out at log2(10
  // / 9.02e-5), about 16.76 bits. The error follows from d log2(s) = ds / (s ln 2).
  add("effective_resolution", std::log2(scale_.fullScaleVolts / resolvable), "bits",
      sigmaError / resolvable / std::numbers::ln2, n);
  // The count is the samples in the two windows compared.
  add("drift", c.drift.Drift(), "V", c.drift.StandardError(),
      std::min<uint64_t>(c.drift.Windows(), 2) * c.drift.Samples());
  const uint64_t pairs = c.coupling.Count();
  if (options_.aggressor && channel != *options_.aggressor) {
    const double slope = c.coupling.Slope();
    const double slopeError = c.coupling.SlopeStandardError();
    // Below 3 standard errors a coupling cannot be told from noise: what the
    // run shows is that it is under that floor, known to the precision of
    // a standard deviation.
    const bool seen = std::abs(slope) > 3 * slopeError;
    const double ratio = std::max(seen ? std::abs(slope) : 3 * slopeError, CouplingFloor);
    // Example: slope 0.001 with error 0.0001 is seen, giving −60 dB ± 0.87 dB. Slope 0.0002 with
    // the same error is not seen, giving the bound 20 log10(3e-4), about −70.5 dB.
    const double error = seen ? DbPerNeper * slopeError / ratio
                              : DbPerNeper / std::sqrt(2.0 * static_cast<double>(pairs));
    add("crosstalk", std::isnan(slope) ? NotANumber : 20.0 * std::log10(ratio), "dB",
        pairs > 2 ? error : NotANumber, pairs);
    // add always writes atMost as false, so it is set here on the entry just added.
    out.back().atMost = !seen;
  } else if (!options_.aggressor && channel > 0) {
    add("ghosting", c.coupling.Correlation(), "",
        pairs > 0 ? 1.0 / std::sqrt(static_cast<double>(pairs)) : NotANumber, pairs);
  }
  return out;
}

}  // namespace acquisition

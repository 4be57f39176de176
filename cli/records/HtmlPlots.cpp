/*
 * Builds a board's three report plots as SVG strings: wrong cycles per time bucket, the histogram
 * of count minus expected, and a min-max band with mean for each channel's volts. A TPlotWriter
 * holds the bucket length, the last second and the number of buckets in use. Each plot spreads
 * those buckets evenly over its area through X and ends with TimeAxis, whose ticks run from zero
 * to the buckets' span. Each public method accepts a null TBoardState and draws a framed note
 * instead of data when there is nothing to show.
 */
#include "HtmlPlots.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "Decimal.h"
#include "Markup.h"

namespace cli::html {

namespace {

// Plot geometry, in SVG user units.
constexpr double PlotWidth = 760;
constexpr double MarginLeft = 64;
constexpr double MarginRight = 12;
// 760 - 64 - 12 = 684 units for bars and ticks; the left margin holds the right-anchored y labels
// that YLabel places at MarginLeft - 4.
constexpr double InnerWidth = PlotWidth - MarginLeft - MarginRight;

// SVG user units, the same in every locale.
std::string Coordinate(double value) {
  return common::FixedDecimal(value, 1);
}

// The unit a span of time reads best in.
struct TTimeUnit {
  double seconds;
  const char* name;
};

// Thresholds: under 3 minutes reads in seconds, under 3 hours in minutes, under 4 days in hours,
// else days; 600 s gives minutes.
TTimeUnit UnitFor(double span) {
  if (span < 180) {
    return {1, "s"};
  }
  if (span < 3 * 3600) {
    return {60, "min"};
  }
  if (span < 4 * 86400) {
    return {3600, "h"};
  }
  return {86400, "d"};
}

// A tick step of 1, 2 or 5 times a power of ten, for at most `ticks` steps.
double TickStep(double span, int ticks) {
  // Example: span 17 in 6 ticks gives raw 2.83 and power 1; 1 and 2 fall short, so the step is 5
  // and ticks land at 0, 5, 10, 15. Raw 7 passes all three factors and takes the 10 * power
  // fallback.
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) {
      return factor * power;
    }
  }
  return 10 * power;
}

int DecimalsFor(double step) {
  // Step 0.2 gives ceil(0.699) = 1 decimal and 0.05 gives 2. The 1e-9 keeps an exact power such as
  // 0.1 from rounding up to an extra decimal.
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

constexpr TArea WholeWidth{MarginLeft, InnerWidth};

std::string Frame(double top, double height, TArea area) {
  return fmt::format(R"(<rect class="frame" x="{}" y="{}" width="{}" height="{}"/>)",
                     Coordinate(area.left), Coordinate(top), Coordinate(area.width),
                     Coordinate(height));
}
// The 4-unit drop puts the text's baseline so it sits about centred on y.
std::string Note(double y, const std::string& text, TArea area) {
  return fmt::format(R"(<text class="note" x="{}" y="{}" text-anchor="middle">{}</text>)",
                     Coordinate(area.left + area.width / 2), Coordinate(y + 4), text);
}
std::string YLabel(double y, const std::string& text) {
  return fmt::format(R"(<text x="{}" y="{}" text-anchor="end">{}</text>)",
                     Coordinate(MarginLeft - 4), Coordinate(y), text);
}

}  // namespace

std::string HumanSeconds(double seconds) {
  const TTimeUnit unit = UnitFor(seconds);
  const double value = seconds / unit.seconds;
  // Three decimals below 1, one below 10, none above; 1020 s picks minutes and prints 17.
  return fmt::format("{} {}", common::FixedDecimal(value, value >= 10 ? 0 : (value >= 1 ? 1 : 3)),
                     unit.name);
}

std::string TPlotWriter::Timeline(size_t position, const TBoardState* state) const {
  constexpr double Top = 8;
  constexpr double Height = 60;
  std::string svg = SvgOpen("timeline", position, Top + Height + 22, "wrong cycles over the run");
  svg += Frame(Top, Height, WholeWidth);
  // First pass: the tallest wrong count, which scales the bars, and the total cycles, which
  // decides whether anything ran at all.
  int64_t most = 0;
  int64_t ran = 0;
  if (state != nullptr) {
    for (size_t b = 0; b < usedBuckets_; ++b) {
      most = std::max(most, state->cycles[b].wrong);
      ran += state->cycles[b].cycles;
    }
  }
  if (ran == 0) {
    return svg + Note(Top + Height / 2, "no cycles recorded", WholeWidth) +
           TimeAxis(Top + Height, WholeWidth) + "</svg>";
  }
  const auto out = std::back_inserter(svg);
  // Each used bucket gets an equal slice of the area; the ran strip is widened by 0.05 so
  // neighbouring strips overlap.
  const double step = WholeWidth.width / static_cast<double>(usedBuckets_);
  for (size_t b = 0; b < usedBuckets_; ++b) {
    const TCycleBucket& bucket = state->cycles[b];
    if (bucket.cycles > 0) {
      fmt::format_to(out, R"(<rect class="ran" x="{}" y="{}" width="{}" height="3"/>)",
                     Coordinate(X(b, WholeWidth)), Coordinate(Top + Height - 3),
                     Coordinate(step + 0.05));
    }
    if (bucket.wrong > 0) {
      // At least a few units tall, so one wrong cycle in a long run is seen.
      const double h = std::max(
          3.0, (Height - 6) * static_cast<double>(bucket.wrong) / static_cast<double>(most));
      // Bars are at least 1.5 units wide so narrow buckets in a long run stay visible. Example:
      // most 100 and one wrong cycle gives 54 * 0.01 = 0.54, lifted to 3.
      fmt::format_to(out,
                     R"(<rect class="wrong" x="{}" y="{}" width="{}" height="{}">)"
                     "<title>{} wrong of {}</title></rect>",
                     Coordinate(X(b, WholeWidth)), Coordinate(Top + Height - h),
                     Coordinate(std::max(step, 1.5)), Coordinate(h), bucket.wrong,
                     Cycles(bucket.cycles));
    }
  }
  // Cycles ran here, so an empty bar set means none were wrong rather than no data.
  if (most == 0) {
    svg += Note(Top + Height / 2 - 4, "no wrong cycles", WholeWidth);
  } else {
    svg += YLabel(Top + 10, fmt::format("{} wrong", most));
    svg += YLabel(Top + Height, "0");
  }
  return svg + TimeAxis(Top + Height, WholeWidth) + "</svg>";
}

std::string TPlotWriter::Histogram(size_t position, const TBoardState* state) const {
  constexpr double Top = 18;
  constexpr double Height = 80;
  std::string svg =
      SvgOpen("histogram", position, Top + Height + 24, "histogram of count minus expected");
  svg += Frame(Top, Height, WholeWidth);
  // Bin k holds the difference k - HistogramReach - 1. Bin 0 is everything below the reach and the
  // last bin everything above. first and last start at the zero bin, so it is always drawn.
  const size_t zero = HistogramReach + 1;
  size_t first = zero;
  size_t last = zero;
  int64_t most = 0;
  if (state != nullptr) {
    for (size_t k = 0; k < HistogramBins; ++k) {
      if (state->histogram[k] > 0) {
        first = std::min(first, k);
        last = std::max(last, k);
        most = std::max(most, state->histogram[k]);
      }
    }
  }
  if (most == 0) {
    return svg + Note(Top + Height / 2, "no cycles recorded", WholeWidth) + "</svg>";
  }
  // Show a few bins either side of what occurred, so a lone bar has context.
  first = first >= 3 ? first - 3 : 0;
  // Example: differences seen only at 0..+2 show bins -3..+5, nine bins, each labelled.
  last = std::min(HistogramBins - 1, last + 3);
  const size_t bins = last - first + 1;
  const double step = InnerWidth / static_cast<double>(bins);
  const size_t labelEvery = bins <= 24 ? 1 : (bins <= 48 ? 2 : 4);
  // Right cycles far outnumber wrong ones: a log scale keeps both visible.
  const double scale = std::log1p(static_cast<double>(most));
  const auto out = std::back_inserter(svg);
  for (size_t k = first; k <= last; ++k) {
    const double x = MarginLeft + step * static_cast<double>(k - first);
    const int64_t n = state->histogram[k];
    // Example: k = zero + 2 reads "+2", zero reads "0" because the plus is only for k > zero, and
    // zero - 1 reads "-1".
    const std::string name = k == 0 ? fmt::format("< {}", -HistogramReach)
                             : k == HistogramBins - 1
                                 ? fmt::format("> +{}", HistogramReach)
                                 : fmt::format("{}{}", k > zero ? "+" : "",
                                               static_cast<int64_t>(k) - HistogramReach - 1);
    if (n > 0) {
      const double h = std::max(2.0, (Height - 14) * std::log1p(static_cast<double>(n)) / scale);
      // The bar takes the middle 70% of its slot. Only the zero bin is classed right; every other
      // difference counts as wrong.
      fmt::format_to(out,
                     R"(<rect class="{}" x="{}" y="{}" width="{}" height="{}">)"
                     "<title>{}: {}</title></rect>",
                     k == zero ? "right" : "wrong", Coordinate(x + step * 0.15),
                     Coordinate(Top + Height - h), Coordinate(step * 0.7), Coordinate(h),
                     common::HtmlText(name), Cycles(n));
      // Counts over the bars fit only when bins are wide, so they share the same 24-bin limit as
      // full labelling.
      if (bins <= 24) {
        fmt::format_to(out, R"(<text x="{}" y="{}" text-anchor="middle">{}</text>)",
                       Coordinate(x + step / 2), Coordinate(Top + Height - h - 3), n);
      }
    }
    if ((k - first) % labelEvery == 0 || k == zero) {
      fmt::format_to(out, R"(<text x="{}" y="{}" text-anchor="middle">{}</text>)",
                     Coordinate(x + step / 2), Coordinate(Top + Height + 15),
                     common::HtmlText(name));
    }
  }
  svg += YLabel(Top + 10, "cycles");
  svg += YLabel(Top + 24, "(log)");
  return svg + "</svg>";
}

std::string TPlotWriter::Volts(size_t position, const TBoardState* state) const {
  constexpr double Top = 6;
  constexpr double Strip = 40;
  constexpr double Gap = 8;
  constexpr double ColumnGap = 16;
  const size_t channels = state == nullptr ? 0 : state->channels.size();
  // Channels fill column 0 top-down first. Example: 5 channels take 2 columns of 3 rows, channels
  // 0-2 then 3-4, and bottom = 6 + 3 * 48 - 8 = 142.
  const size_t columns = channels > 4 ? 2 : 1;
  const size_t rows = std::max<size_t>(1, (channels + columns - 1) / columns);
  const double bottom = Top + static_cast<double>(rows) * (Strip + Gap) - Gap;
  std::string svg = SvgOpen("volts", position, bottom + 22, "volts of every channel over the run");
  if (channels == 0) {
    return svg + Frame(Top, Strip, WholeWidth) +
           Note(Top + Strip / 2, "no samples recorded", WholeWidth) +
           TimeAxis(Top + Strip, WholeWidth) + "</svg>";
  }
  // With two columns each is (760 - 16) / 2 = 372 wide. Each column keeps its own left margin for
  // labels, and only the last keeps the right margin, so column 0's area is 308 wide and its axis
  // gets 4 ticks.
  const double columnWidth =
      (PlotWidth - static_cast<double>(columns - 1) * ColumnGap) / static_cast<double>(columns);
  for (size_t column = 0; column < columns; ++column) {
    const double columnLeft = static_cast<double>(column) * (columnWidth + ColumnGap);
    const TArea area{columnLeft + MarginLeft,
                     columnWidth - MarginLeft - (column + 1 == columns ? MarginRight : 0)};
    for (size_t row = 0; row < rows && column * rows + row < channels; ++row) {
      const size_t c = column * rows + row;
      const double top = Top + static_cast<double>(row) * (Strip + Gap);
      svg += Channel(c, state->channels[c], top, Strip, columnLeft, area);
    }
    svg += TimeAxis(bottom, area);
  }
  return svg + "</svg>";
}

// The data attributes carry the span, bucket count and bucket length into the page; the id joins
// the kind and the board's position.
std::string TPlotWriter::SvgOpen(const std::string& kind, size_t position, double height,
                                 const std::string& label) const {
  return fmt::format(R"(<svg class="plot {0}" id="{0}-{1}" xmlns="http://www.w3.org/2000/svg" )"
                     R"(viewBox="0 0 {2} {3}" width="{2}" height="{3}" data-span-seconds="{4}" )"
                     R"(data-buckets="{5}" data-bucket-seconds="{6}" role="img" aria-label="{7}">)",
                     kind, position, Coordinate(PlotWidth), Coordinate(height),
                     common::FixedSeconds(lastSeconds_), usedBuckets_,
                     common::FixedSeconds(bucketSeconds_), label);
}

std::string TPlotWriter::TimeAxis(double y, TArea area) const {
  const double span = Span();
  const TTimeUnit unit = UnitFor(span);
  const double spanInUnit = span / unit.seconds;
  const int ticks = area.width < 400 ? 4 : 6;
  const double step = TickStep(spanInUnit, ticks);
  std::string svg;
  // The 1e-9 tolerance keeps a tick that falls exactly on the span from being lost to rounding.
  for (int k = 0; k * step <= spanInUnit * (1 + 1e-9); ++k) {
    const double value = k * step;
    const double x = area.left + area.width * value / spanInUnit;
    // The first label anchors at its start and those within 20 units of the right edge at their
    // end, so neither spills past the frame.
    const bool nearEnd = x > area.left + area.width - 20;
    fmt::format_to(std::back_inserter(svg),
                   R"(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" stroke="#8a92a3"/>)"
                   R"(<text x="{0}" y="{3}" text-anchor="{4}">{5} {6}</text>)",
                   Coordinate(x), Coordinate(y), Coordinate(y + 4), Coordinate(y + 16),
                   k == 0 ? "start" : (nearEnd ? "end" : "middle"),
                   common::FixedDecimal(value, DecimalsFor(step)), unit.name);
  }
  return svg;
}

std::string TPlotWriter::Channel(size_t c, const std::vector<TVoltsBucket>& series, double top,
                                 double strip, double labelLeft, TArea area) const {
  std::string svg = fmt::format(R"(<g class="channel" data-channel="{}">)", c);
  svg += Frame(top, strip, area);
  const auto out = std::back_inserter(svg);
  fmt::format_to(out, R"(<text x="{}" y="{}" class="channel-name">ch {}</text>)",
                 Coordinate(labelLeft + 2), Coordinate(top + strip / 2 + 4), c);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (size_t b = 0; b < usedBuckets_; ++b) {
    if (series[b].samples > 0) {
      low = std::min(low, series[b].min);
      high = std::max(high, series[b].max);
    }
  }
  if (!(low <= high)) {
    return svg + Note(top + strip / 2, "no volts", area) + "</g>";
  }
  // Padding of 8%, at least 1e-3, keeps a flat series from dividing by zero: a constant 3.3 V maps
  // over 3.299 to 3.301.
  const double pad = std::max(1e-3, (high - low) * 0.08);
  const double lo = low - pad;
  const double hi = high + pad;
  // Maps lo to the strip's bottom and hi to its top.
  const auto y = [&](double v) { return Coordinate(top + strip - (v - lo) / (hi - lo) * strip); };
  fmt::format_to(out,
                 R"(<text x="{0}" y="{1}" text-anchor="end">{2}</text>)"
                 R"(<text x="{0}" y="{3}" text-anchor="end">{4}</text>)",
                 Coordinate(area.left - 4), Coordinate(top + 9), common::FixedDecimal(high, 3),
                 Coordinate(top + strip - 1), common::FixedDecimal(low, 3));
  // Each run of buckets with samples: a min-max band and the mean through
  // the buckets' middles, from the run's first edge to its last.
  std::vector<std::pair<double, size_t>> points;  // x, bucket
  // Each maximal run of buckets with samples becomes its own polygon and polyline, so empty
  // buckets break the trace. Example: buckets 2-4 with samples give points at X(2), the middles of
  // 2, 3 and 4, and X(5). The edge points repeat the first and last bucket's values.
  size_t b = 0;
  while (b < usedBuckets_) {
    if (series[b].samples == 0) {
      ++b;
      continue;
    }
    size_t end = b;
    while (end < usedBuckets_ && series[end].samples > 0) {
      ++end;
    }
    points.clear();
    points.emplace_back(X(b, area), b);
    for (size_t k = b; k < end; ++k) {
      points.emplace_back((X(k, area) + X(k + 1, area)) / 2, k);
    }
    points.emplace_back(X(end, area), end - 1);
    std::string band;
    std::string mean;
    for (const auto& [x, k] : points) {
      fmt::format_to(std::back_inserter(band), "{},{} ", Coordinate(x), y(series[k].max));
      fmt::format_to(std::back_inserter(mean), "{},{} ", Coordinate(x),
                     y(series[k].sum / static_cast<double>(series[k].samples)));
    }
    // The band goes out along the maxima and back along the minima in reverse, which closes it as
    // one polygon.
    for (auto at = points.rbegin(); at != points.rend(); ++at) {
      fmt::format_to(std::back_inserter(band), "{},{} ", Coordinate(at->first),
                     y(series[at->second].min));
    }
    fmt::format_to(out,
                   R"(<polygon class="band" points="{}"/><polyline class="mean" points="{}"/>)",
                   band, mean);
    b = end;
  }
  return svg + "</g>";
}

}  // namespace cli::html

/*
 * Collects per-cycle data for each board while a run goes on and renders it, with the run's
 * record, as one self-contained HTML page. AddCycle files each cycle into a time bucket, a
 * count-minus-expected histogram and per-channel volts buckets, all kept in TState. When a cycle
 * falls past the last bucket, TState::Grow merges every series pairwise and doubles the bucket
 * width, so the number of buckets never changes however long the run is. Render works out how many
 * buckets the run has reached and hands them to a TPageWriter, which draws the SVG timeline,
 * histogram and volts strips. Render builds the banner, the settings table, the verdict table and
 * one section per board from the TRunRecord around those plots.
 */
#include "HtmlReport.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "BoardIdentity.h"
#include "DataChecks.h"
#include "Decimal.h"
#include "Markup.h"
#include "Report.h"
#include "SampleDecoding.h"
#include "StopText.h"
#include "TestCycle.h"

namespace cli {

namespace {

// The first bucket width; a power of two, so doubling stays exact.
constexpr double InitialBucketSeconds = 0.125;
// Past this a start time is taken as this: 31 years keep the doubling short.
constexpr double MaxSeconds = 1e9;
// Count minus expected gets a bar from -HistogramReach to +HistogramReach,
// and one each for anything below or above.
constexpr int64_t HistogramReach = acquisition::MaxReadings;
// Bin 0 holds differences below -HistogramReach and the last bin those above +HistogramReach. Bins
// 1 to 2*HistogramReach+1 hold -HistogramReach to +HistogramReach, so a difference of 0 lands in
// bin HistogramReach+1.
constexpr size_t HistogramBins = 2 * HistogramReach + 3;
// AddCycle never keeps more channels per board than this, whatever the number of words in a cycle.
constexpr size_t MaxChannels = acquisition::MaxReadings;

// Plot geometry, in SVG user units.
constexpr double PlotWidth = 760;
constexpr double MarginLeft = 64;
constexpr double MarginRight = 12;
// 760 - 64 - 12 = 684 units left for the data of a full-width plot.
constexpr double InnerWidth = PlotWidth - MarginLeft - MarginRight;

// One time bucket of one board: every cycle that started in it, and how many of those had a count
// other than the expected one.
struct TCycleBucket {
  int64_t cycles = 0;
  int64_t wrong = 0;
};

// Min and max start at +infinity and -infinity, so the first Add sets both. An empty bucket keeps
// these values, so readers check samples before using min, max or the mean. Merging an empty
// bucket changes nothing.
struct TVoltsBucket {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  int64_t samples = 0;

  void Add(double volts) {
    min = std::min(min, volts);
    max = std::max(max, volts);
    sum += volts;
    ++samples;
  }
  void Merge(const TVoltsBucket& other) {
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    sum += other.sum;
    samples += other.samples;
  }
};

// The cycles series is sized to the bucket count at construction. Each channel series gets the
// same length when AddCycle first sees that channel, so bucket b means the same time span in every
// series.
struct TBoardState {
  std::vector<TCycleBucket> cycles;
  std::vector<std::vector<TVoltsBucket>> channels;  // [channel][bucket], grown on first use
  std::array<int64_t, HistogramBins> histogram{};
};

// Halves a series in place: bucket k becomes buckets 2k and 2k+1.
template <typename TBucket, typename TMerge>
void MergePairs(std::vector<TBucket>& buckets, TMerge merge) {
  // Works in place because bucket k is written only after buckets 2k and 2k+1 were read, and later
  // reads are all at 2k+2 or beyond. For n = 5, bucket 0 becomes 0+1, bucket 1 becomes 2+3, and
  // bucket 2 becomes 4 alone.
  const size_t n = buckets.size();
  for (size_t k = 0; 2 * k < n; ++k) {
    TBucket merged = buckets[2 * k];
    if (2 * k + 1 < n) {
      merge(merged, buckets[2 * k + 1]);
    }
    buckets[k] = merged;
  }
  // The upper half is emptied so that cycles of the new, wider buckets start from zero. For n = 5,
  // buckets 3 and 4 are reset.
  for (size_t k = (n + 1) / 2; k < n; ++k) {
    buckets[k] = TBucket{};
  }
}

// Both values are widened to int64_t before subtracting, so a count below expected gives a
// negative difference and never wraps. With count 7 and expected 10, the difference is -3 and the
// bin is HistogramReach - 2.
size_t HistogramBin(uint32_t count, uint32_t expected) {
  const int64_t difference = static_cast<int64_t>(count) - static_cast<int64_t>(expected);
  if (difference < -HistogramReach) {
    return 0;
  }
  if (difference > HistogramReach) {
    return HistogramBins - 1;
  }
  return static_cast<size_t>(difference + HistogramReach + 1);
}

// SVG user units, the same in every locale.
std::string Coordinate(double value) {
  return FixedDecimal(value, 1);
}

// The unit a span of time reads best in.
struct TTimeUnit {
  double seconds;
  const char* name;
};

// Seconds under 3 minutes, minutes under 3 hours, hours under 4 days, days beyond. For example,
// 7200 s reads as 120 min, and 36000 s reads as 10 h.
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
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) {
      return factor * power;
    }
  }
  return 10 * power;
}

// Enough decimals to show one step: 0.5 gives 1 and 0.05 gives 2. The 1e-9 keeps 0.1 at 1 decimal
// when log10 comes out a hair past -1.
int DecimalsFor(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// A span in the unit that reads best: 0.5 s, 64 s, 17 min, 34 h, 12 d.
std::string HumanSeconds(double seconds) {
  // Three decimals below one unit, one below ten, none above. The bucket width 0.125 s reads
  // "0.125 s", and 3600 s stays under three hours and reads "60 min".
  const TTimeUnit unit = UnitFor(seconds);
  const double value = seconds / unit.seconds;
  return fmt::format("{} {}", FixedDecimal(value, value >= 10 ? 0 : (value >= 1 ? 1 : 3)),
                     unit.name);
}

// 42.5 s, 12 min 5 s, 3 h 0 min 0 s.
std::string Duration(double seconds) {
  // A NaN, infinite or negative duration is shown as 0, and anything longer is capped at
  // MaxSeconds.
  if (!std::isfinite(seconds) || seconds < 0) {
    seconds = 0;
  }
  seconds = std::min(seconds, MaxSeconds);
  // The tenths test decides the form after rounding. So 59.96 s rounds to 600 tenths, takes the
  // whole-seconds branch and reads "1 min 0 s" rather than "60.0 s".
  if (std::round(seconds * 10) < 600) {
    return fmt::format("{} s", FixedDecimal(seconds, 1));
  }
  // Whole seconds from a minute on, rounded before they are split.
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  // Hours are not reduced modulo a day, so 90000 s reads "25 h 0 min 0 s".
  const std::string hours = whole >= 3600 ? fmt::format("{} h ", whole / 3600) : "";
  return fmt::format("{}{} min {} s", hours, whole / 60 % 60, whole % 60);
}

std::string Cycles(int64_t n) {
  return fmt::format("{} {}", n, n == 1 ? "cycle" : "cycles");
}

std::string NumberCell(int64_t n) {
  return fmt::format(R"(<td class="number">{}</td>)", n);
}

std::string BoardTitle(const TBoardRecord& board) {
  const std::string serial = board.serial ? ", SN " + HtmlText(*board.serial) : "";
  return board.name.empty()
             ? fmt::format("Board {}{}", board.index, serial)
             : fmt::format("Board {}: {}{}", board.index, HtmlText(board.name), serial);
}

enum class TVerdict { Pass, Warn, Fail, Error, Untested };

// The order decides a board with several problems: an error or silence beats a failure, a failure
// beats having no cycles, and only a board with cycles and no failure can pass or warn.
TVerdict VerdictOf(const TBoardRecord& board) {
  if (board.error || NeverAnswered(board)) {
    return TVerdict::Error;
  }
  if (BoardFailed(board)) {
    return TVerdict::Fail;
  }
  if (board.cycles == 0) {
    return TVerdict::Untested;
  }
  return BoardWarned(board) ? TVerdict::Warn : TVerdict::Pass;
}

// "FAIL (count, range)", "PASS".
std::string VerdictWithKinds(const TBoardRecord& board, const char* verdict) {
  // Failure kinds when there are any. Otherwise the board's warnings, with underscores shown as
  // spaces. With neither, the plain verdict word.
  std::vector<std::string> kinds = FaultKinds(board);
  if (kinds.empty()) {
    for (const std::string_view warning : Warnings(board)) {
      std::string kind(warning);
      std::replace(kind.begin(), kind.end(), '_', ' ');
      kinds.push_back(kind);
    }
  }
  return kinds.empty() ? std::string(verdict)
                       : fmt::format(R"({} <span class="kinds">({})</span>)", verdict,
                                     fmt::join(kinds, ", "));
}

// Per channel: the range of its samples, its still bits as a strip from bit
// 15 down to bit 0, its longest run of one word, saturated samples and range
// errors; then the board's cycle times.
std::string DataSection(size_t position, const TBoardRecord& board) {
  // The section ids carry the board's position on the page, so each board's tables and lists have
  // distinct ids.
  const TBoardData& d = board.data;
  std::string html = "<h3>Words per channel, right-count cycles</h3>\n";
  const auto out = std::back_inserter(html);
  if (d.channels.empty()) {
    fmt::format_to(out,
                   R"(<p class="note" id="data-{}">no right-count cycles</p>)"
                   "\n",
                   position);
  } else {
    fmt::format_to(out,
                   R"(<table class="data" id="data-{}">)"
                   "\n<thead><tr><th>Channel</th><th>Min</th><th>Max</th>"
                   "<th>Still bits (15 to 0)</th><th>Longest repeat</th><th>Saturated</th>"
                   "<th>Range errors</th></tr></thead>\n<tbody>\n",
                   position);
    for (size_t c = 0; c < d.channels.size(); ++c) {
      const TChannelData& channel = d.channels[c];
      // Each of the 16 bits gets one span, from bit 15 down to bit 0, coloured by the classes in
      // Style.
      const uint16_t still = channel.StillBits();
      std::string bits;
      for (int bit = 15; bit >= 0; --bit) {
        const bool isStill = ((still >> bit) & 1) != 0;
        const bool required = ((d.requireToggling >> bit) & 1) != 0;
        // A still bit only warns when no bit is required to toggle at all, warnStill names the
        // bit, and the channel has at least minCycles samples (at least one). Otherwise an
        // unrequired still bit is plain "still".
        const bool warned = d.requireToggling == 0 && ((d.warnStill >> bit) & 1) != 0 &&
                            channel.samples >= std::max<int64_t>(d.minCycles, 1);
        fmt::format_to(std::back_inserter(bits), R"(<span class="bit {}"></span>)",
                       isStill ? (required ? "stuck" : (warned ? "warned" : "still")) : "moved");
      }
      // With a maximum repeat set, a longer repeat is marked bad. Without one, only a repeat
      // longer than RecommendedMaxRepeats is marked, and only as a warning.
      const bool frozen = d.maxRepeats && channel.longestRepeat > *d.maxRepeats;
      const bool repeats = !d.maxRepeats && channel.longestRepeat > RecommendedMaxRepeats;
      fmt::format_to(out,
                     R"(<tr class="channel-row">{}{}{}<td><span class="bits" data-still="{}" )"
                     R"(title="{}">{}</span> <span class="mono">{}</span></td>)"
                     R"(<td class="number{}">{}</td><td class="number{}">{}</td>)"
                     R"(<td class="number{}">{}</td></tr>)"
                     "\n",
                     NumberCell(static_cast<int64_t>(c)), NumberCell(channel.min),
                     NumberCell(channel.max), Hex16(still), Hex16(still), bits, Hex16(still),
                     frozen ? " bad" : (repeats ? " warned" : ""), channel.longestRepeat,
                     channel.saturated > 0 ? " warned" : "", channel.saturated,
                     channel.rangeErrors > 0 ? " bad" : "", channel.rangeErrors);
    }
    html += "</tbody>\n</table>\n";
  }
  // The cycle-time line is written even when no channel table is, so every board shows its times
  // and range-error total.
  fmt::format_to(out,
                 R"(<p class="cycle-time" id="cycle-time-{}">Cycle time, start write to last )"
                 "read: maximum {} \u00B5s, 99th percentile {} \u00B5s, {}; range errors: {} "
                 "words</p>\n",
                 position, d.cycleTimes.MaxUs(), d.cycleTimes.P99Us(),
                 Cycles(d.cycleTimes.Cycles()), board.rangeErrors);
  const std::vector<std::string> faults = DataFaultMessages(board);
  if (!faults.empty()) {
    html += R"(<ul class="data-faults">)"
            "\n";
    for (const std::string& fault : faults) {
      fmt::format_to(out, "<li>{}</li>\n", HtmlText(fault));
    }
    html += "</ul>\n";
  }
  // The not-judged note goes before the other notes when it is not empty.
  std::vector<std::string> notes = DataNotes(board);
  if (const std::string note = NotJudgedNote(board); !note.empty()) {
    notes.insert(notes.begin(), note);
  }
  // Warnings and notes share one markup, with the list's class also naming its id. An empty list
  // writes nothing.
  for (const auto& [items, listClass] : {
           std::pair{WarningMessages(board), "warnings"},
           std::pair{notes,                  "notes"   }
  }) {
    if (items.empty()) {
      continue;
    }
    fmt::format_to(out,
                   R"(<ul class="{}" id="{}-{}">)"
                   "\n",
                   listClass, listClass, position);
    for (const std::string& item : items) {
      fmt::format_to(out, "<li>{}</li>\n", HtmlText(item));
    }
    html += "</ul>\n";
  }
  return html;
}

// The return after the switch covers a value outside the enum and gives the class of an untested
// board.
const char* VerdictClass(TVerdict verdict) {
  switch (verdict) {
    case TVerdict::Pass:
      return "pass";
    case TVerdict::Warn:
      return "warn";
    case TVerdict::Fail:
      return "fail";
    case TVerdict::Error:
      return "error";
    case TVerdict::Untested:
      return "untested";
  }
  return "untested";
}

// Same fallback as VerdictClass, so text and class stay paired.
const char* VerdictText(TVerdict verdict) {
  switch (verdict) {
    case TVerdict::Pass:
      return "PASS";
    case TVerdict::Warn:
      return "WARN";
    case TVerdict::Fail:
      return "FAIL";
    case TVerdict::Error:
      return "ERROR";
    case TVerdict::Untested:
      return "NO CYCLES";
  }
  return "NO CYCLES";
}

// The class names here are the ones the writers emit: banner and row classes from VerdictClass
// plus "running" and "stopped", bit classes from DataSection, and svg classes from TPageWriter.
// Renaming one side without the other loses the colour.
constexpr std::string_view Style = R"(
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; margin: 24px; color: #1d2330;
       background: #fff; max-width: 1100px; font-size: 14px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; padding-bottom: 4px; border-bottom: 1px solid #d6dae3; }
h3 { font-size: 13px; margin: 12px 0 2px; color: #4a5366; font-weight: 600; }
.banner { display: inline-block; padding: 6px 14px; border-radius: 4px; font-weight: 700;
          margin: 8px 0 16px; }
.banner.pass { background: #e3f4e6; color: #17642a; border: 1px solid #9fd3aa; }
.banner.fail, .banner.error { background: #fbe5e5; color: #9b1c1c; border: 1px solid #e9a3a3; }
.banner.running { background: #fff4d6; color: #7a5700; border: 1px solid #e8cf85; }
.banner.stopped { background: #fff4d6; color: #7a5700; border: 1px solid #e8cf85; }
.banner.warn { background: #fff0c2; color: #6b4e00; border: 1px solid #e8cf85; }
.banner.untested { background: #f1f3f7; color: #5b6478; border: 1px solid #d6dae3; }
table { border-collapse: collapse; }
table.settings td { padding: 2px 16px 2px 0; vertical-align: top; }
table.settings td:first-child { color: #5b6478; }
table.verdicts { margin-top: 8px; min-width: 640px; }
table.verdicts th, table.verdicts td, table.cycles th, table.cycles td {
  border: 1px solid #d6dae3; padding: 5px 10px; }
table.verdicts th, table.cycles th { background: #f1f3f7; text-align: left; }
table.verdicts td.number, table.cycles td.number {
  text-align: right; font-variant-numeric: tabular-nums; }
p.more { color: #5b6478; margin: 4px 0; }
td.verdict { font-weight: 700; text-align: center; }
tr.pass td.verdict { background: #e3f4e6; color: #17642a; }
tr.warn td.verdict { background: #fff0c2; color: #6b4e00; }
tr.fail td.verdict, tr.error td.verdict { background: #fbe5e5; color: #9b1c1c; }
tr.untested td.verdict { background: #f1f3f7; color: #5b6478; }
tr.stopped td.verdict { background: #fff4d6; color: #7a5700; }
td.error-text { color: #9b1c1c; }
.mono { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
svg.plot { display: block; width: 100%; max-width: 760px; height: auto; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 11px; fill: #4a5366; }
svg .frame { fill: #fafbfc; stroke: #d6dae3; }
svg .ran { fill: #dde9f7; }
svg .wrong { fill: #d33c3c; }
svg .right { fill: #3f9b57; }
svg .band { fill: #b9d3f0; }
svg .mean { fill: none; stroke: #1f5fa8; stroke-width: 1.2; }
svg .note { font-size: 12px; fill: #8a92a3; }
table.data th, table.data td { border: 1px solid #d6dae3; padding: 2px 8px; }
table.data th { background: #f1f3f7; text-align: left; }
table.data td.number { text-align: right; font-variant-numeric: tabular-nums; }
table.data td.bad, ul.data-faults { color: #9b1c1c; font-weight: 600; }
.bits { display: inline-flex; gap: 1px; vertical-align: middle; }
.bit { display: inline-block; width: 7px; height: 12px; background: #cfe3d3; }
.bit.still { background: #8a92a3; }
.bit.stuck { background: #d33c3c; }
.bit.warned { background: #e0a800; }
table.data td.warned, ul.warnings { color: #6b4e00; font-weight: 600; background: #fff0c2; }
p.note { color: #8a92a3; }
)";

// Where a plot's data goes inside its SVG, in user units.
struct TArea {
  // Left edge and width of a plot's data region. The labels at the left sit in the margin outside
  // it.
  double left;
  double width;
};

// The data area of the timeline and histogram, and of the volts plot when there are no channels.
constexpr TArea WholeWidth{MarginLeft, InnerWidth};

// Draws one board's plots over the buckets the run has used. X maps bucket b to area.left +
// area.width * b / usedBuckets_, so every plot of a page shares one time scale. A null state draws
// an empty plot with a note.
class TPageWriter {
 public:
  TPageWriter(double bucketSeconds, double lastSeconds, size_t usedBuckets)
      : bucketSeconds_(bucketSeconds), lastSeconds_(lastSeconds), usedBuckets_(usedBuckets) {}

  // Each bucket gets a thin "ran" strip when any cycle fell in it, and a red bar scaled to the
  // largest wrong count of any bucket.
  std::string Timeline(size_t position, const TBoardState* state) const {
    constexpr double Top = 8;
    constexpr double Height = 60;
    std::string svg = SvgOpen("timeline", position, Top + Height + 22, "wrong cycles over the run");
    svg += Frame(Top, Height, WholeWidth);
    int64_t most = 0;
    int64_t ran = 0;
    if (state != nullptr) {
      for (size_t b = 0; b < usedBuckets_; ++b) {
        most = std::max(most, state->cycles[b].wrong);
        ran += state->cycles[b].cycles;
      }
    }
    // Also taken when state is null, which returns before anything below reads state.
    if (ran == 0) {
      return svg + Note(Top + Height / 2, "no cycles recorded", WholeWidth) +
             TimeAxis(Top + Height, WholeWidth) + "</svg>";
    }
    const auto out = std::back_inserter(svg);
    // Each strip is 0.05 units wider than its bucket, so neighbouring strips overlap slightly.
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
        fmt::format_to(out,
                       R"(<rect class="wrong" x="{}" y="{}" width="{}" height="{}">)"
                       "<title>{} wrong of {}</title></rect>",
                       Coordinate(X(b, WholeWidth)), Coordinate(Top + Height - h),
                       Coordinate(std::max(step, 1.5)), Coordinate(h), bucket.wrong,
                       Cycles(bucket.cycles));
      }
    }
    // Cycles ran but none was wrong, so there is no scale to label.
    if (most == 0) {
      svg += Note(Top + Height / 2 - 4, "no wrong cycles", WholeWidth);
    } else {
      svg += YLabel(Top + 10, fmt::format("{} wrong", most));
      svg += YLabel(Top + Height, "0");
    }
    return svg + TimeAxis(Top + Height, WholeWidth) + "</svg>";
  }

  std::string Histogram(size_t position, const TBoardState* state) const {
    constexpr double Top = 18;
    constexpr double Height = 80;
    std::string svg =
        SvgOpen("histogram", position, Top + Height + 24, "histogram of count minus expected");
    svg += Frame(Top, Height, WholeWidth);
    // The bin of count equal to expected; it is also where first and last start, so the window
    // always includes it.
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
    last = std::min(HistogramBins - 1, last + 3);
    const size_t bins = last - first + 1;
    const double step = InnerWidth / static_cast<double>(bins);
    // Every label up to 24 bins, every second up to 48, else every fourth, counted from the
    // window's first bin.
    const size_t labelEvery = bins <= 24 ? 1 : (bins <= 48 ? 2 : 4);
    // Right cycles far outnumber wrong ones: a log scale keeps both visible.
    const double scale = std::log1p(static_cast<double>(most));
    const auto out = std::back_inserter(svg);
    for (size_t k = first; k <= last; ++k) {
      const double x = MarginLeft + step * static_cast<double>(k - first);
      const int64_t n = state->histogram[k];
      // Bin k stands for the difference k - HistogramReach - 1. The two end bins read as "below"
      // and "above" the reach.
      const std::string name = k == 0 ? fmt::format("< {}", -HistogramReach)
                               : k == HistogramBins - 1
                                   ? fmt::format("> +{}", HistogramReach)
                                   : fmt::format("{}{}", k > zero ? "+" : "",
                                                 static_cast<int64_t>(k) - HistogramReach - 1);
      if (n > 0) {
        const double h = std::max(2.0, (Height - 14) * std::log1p(static_cast<double>(n)) / scale);
        fmt::format_to(out,
                       R"(<rect class="{}" x="{}" y="{}" width="{}" height="{}">)"
                       "<title>{}: {}</title></rect>",
                       k == zero ? "right" : "wrong", Coordinate(x + step * 0.15),
                       Coordinate(Top + Height - h), Coordinate(step * 0.7), Coordinate(h),
                       HtmlText(name), Cycles(n));
        if (bins <= 24) {
          fmt::format_to(out, R"(<text x="{}" y="{}" text-anchor="middle">{}</text>)",
                         Coordinate(x + step / 2), Coordinate(Top + Height - h - 3), n);
        }
      }
      // The zero bin is always labelled, even when the stride skips it.
      if ((k - first) % labelEvery == 0 || k == zero) {
        fmt::format_to(out, R"(<text x="{}" y="{}" text-anchor="middle">{}</text>)",
                       Coordinate(x + step / 2), Coordinate(Top + Height + 15), HtmlText(name));
      }
    }
    svg += YLabel(Top + 10, "cycles");
    svg += YLabel(Top + 24, "(log)");
    return svg + "</svg>";
  }

  // One strip per channel; more than four channels go in two columns.
  std::string Volts(size_t position, const TBoardState* state) const {
    constexpr double Top = 6;
    constexpr double Strip = 40;
    constexpr double Gap = 8;
    constexpr double ColumnGap = 16;
    const size_t channels = state == nullptr ? 0 : state->channels.size();
    const size_t columns = channels > 4 ? 2 : 1;
    const size_t rows = std::max<size_t>(1, (channels + columns - 1) / columns);
    // The height holds all rows with a gap between strips but none after the last one.
    const double bottom = Top + static_cast<double>(rows) * (Strip + Gap) - Gap;
    std::string svg =
        SvgOpen("volts", position, bottom + 22, "volts of every channel over the run");
    if (channels == 0) {
      return svg + Frame(Top, Strip, WholeWidth) +
             Note(Top + Strip / 2, "no samples recorded", WholeWidth) +
             TimeAxis(Top + Strip, WholeWidth) + "</svg>";
    }
    // With two columns, each is (760 - 16) / 2 = 372 units wide. The data area loses the 64-unit
    // left margin in each column and the 12-unit right margin only in the last, leaving 308 and
    // 296 units.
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

 private:
  // The axis covers whole used buckets, not just the last cycle's time, so its end lines up with
  // the right edge of the last bucket.
  double Span() const { return static_cast<double>(usedBuckets_) * bucketSeconds_; }
  // X(usedBuckets_) is the right edge of the area, which Channel uses for the end of a run that
  // reaches the last bucket.
  double X(size_t bucket, TArea area) const {
    return area.left + area.width * static_cast<double>(bucket) / static_cast<double>(usedBuckets_);
  }

  std::string SvgOpen(const std::string& kind, size_t position, double height,
                      const std::string& label) const {
    return fmt::format(
        R"(<svg class="plot {0}" id="{0}-{1}" xmlns="http://www.w3.org/2000/svg" )"
        R"(viewBox="0 0 {2} {3}" width="{2}" height="{3}" data-span-seconds="{4}" )"
        R"(data-buckets="{5}" data-bucket-seconds="{6}" role="img" aria-label="{7}">)",
        kind, position, Coordinate(PlotWidth), Coordinate(height), FixedSeconds(lastSeconds_),
        usedBuckets_, FixedSeconds(bucketSeconds_), label);
  }

  // Ticks at round times under a plot whose frame ends at y.
  std::string TimeAxis(double y, TArea area) const {
    // Render always passes at least one used bucket, so the span is above zero and the logarithms
    // in TickStep are defined. For a 40 s span and 6 ticks, the step is 10, giving ticks at 0, 10,
    // 20, 30 and 40 s.
    const double span = Span();
    const TTimeUnit unit = UnitFor(span);
    const double spanInUnit = span / unit.seconds;
    const int ticks = area.width < 400 ? 4 : 6;
    const double step = TickStep(spanInUnit, ticks);
    std::string svg;
    // The small tolerance keeps a tick that falls exactly on the span from being lost to rounding.
    for (int k = 0; k * step <= spanInUnit * (1 + 1e-9); ++k) {
      const double value = k * step;
      const double x = area.left + area.width * value / spanInUnit;
      // The first label is anchored at its start and labels within 20 units of the right edge at
      // their end, so neither runs outside the area.
      const bool nearEnd = x > area.left + area.width - 20;
      fmt::format_to(std::back_inserter(svg),
                     R"(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" stroke="#8a92a3"/>)"
                     R"(<text x="{0}" y="{3}" text-anchor="{4}">{5} {6}</text>)",
                     Coordinate(x), Coordinate(y), Coordinate(y + 4), Coordinate(y + 16),
                     k == 0 ? "start" : (nearEnd ? "end" : "middle"),
                     FixedDecimal(value, DecimalsFor(step)), unit.name);
    }
    return svg;
  }

  std::string Channel(size_t c, const std::vector<TVoltsBucket>& series, double top, double strip,
                      double labelLeft, TArea area) const {
    std::string svg = fmt::format(R"(<g class="channel" data-channel="{}">)", c);
    svg += Frame(top, strip, area);
    const auto out = std::back_inserter(svg);
    fmt::format_to(out, R"(<text x="{}" y="{}" class="channel-name">ch {}</text>)",
                   Coordinate(labelLeft + 2), Coordinate(top + strip / 2 + 4), c);
    // The range covers only buckets with samples. It stays empty when every sample of the channel
    // was non-finite, since AddCycle skips those.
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
    // Pads the range by 8% on each side, and by at least 1e-3 V. A channel that never changed
    // still gets a non-zero range, so y never divides by zero.
    const double pad = std::max(1e-3, (high - low) * 0.08);
    const double lo = low - pad;
    const double hi = high + pad;
    const auto y = [&](double v) { return Coordinate(top + strip - (v - lo) / (hi - lo) * strip); };
    fmt::format_to(out,
                   R"(<text x="{0}" y="{1}" text-anchor="end">{2}</text>)"
                   R"(<text x="{0}" y="{3}" text-anchor="end">{4}</text>)",
                   Coordinate(area.left - 4), Coordinate(top + 9), FixedDecimal(high, 3),
                   Coordinate(top + strip - 1), FixedDecimal(low, 3));
    // Each run of buckets with samples: a min-max band and the mean through
    // the buckets' middles, from the run's first edge to its last.
    std::vector<std::pair<double, size_t>> points;  // x, bucket
    // A bucket with no samples breaks the band. Each run of filled buckets becomes its own polygon
    // and polyline.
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
      // The run's left edge takes the first bucket's values, then each bucket contributes its
      // middle, and the right edge repeats the last bucket. So a single filled bucket draws as a
      // flat band across its whole width.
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
      // The band goes out along the maxima and back along the minima in reverse order, closing the
      // polygon.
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

  static std::string Frame(double top, double height, TArea area) {
    return fmt::format(R"(<rect class="frame" x="{}" y="{}" width="{}" height="{}"/>)",
                       Coordinate(area.left), Coordinate(top), Coordinate(area.width),
                       Coordinate(height));
  }
  static std::string Note(double y, const std::string& text, TArea area) {
    return fmt::format(R"(<text class="note" x="{}" y="{}" text-anchor="middle">{}</text>)",
                       Coordinate(area.left + area.width / 2), Coordinate(y + 4), text);
  }
  // Labels are right-aligned against the left margin of a full-width plot.
  static std::string YLabel(double y, const std::string& text) {
    return fmt::format(R"(<text x="{}" y="{}" text-anchor="end">{}</text>)",
                       Coordinate(MarginLeft - 4), Coordinate(y), text);
  }

  // Width of one bucket in seconds, as in TState at render time.
  double bucketSeconds_;
  // Latest cycle time seen; written to the SVG data attributes.
  double lastSeconds_;
  // Buckets that hold the run so far; at least 1 and at most the bucket count.
  size_t usedBuckets_;
};

// Why a board could not be tested or did not answer; empty when neither.
std::string ErrorText(const TBoardRecord& board) {
  std::vector<std::string> parts;
  if (board.error && !board.error->empty()) {
    parts.push_back(*board.error);
  }
  if (NeverAnswered(board)) {
    parts.push_back(DataFaultMessages(board).back());
  }
  if (board.nameStatus != 0) {
    // The status is printed as eight upper-case hex digits.
    parts.push_back(fmt::format("BRD_GetNameA returned 0x{:08X}", board.nameStatus));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

// The board's first wrong cycles, as many as the JUnit file keeps, and how
// many more there were.
std::string WrongCycleTable(size_t position, const TBoardRecord& board) {
  // Shows at most KeptWrongCycles rows, and no more than the board kept. The rest of wrongCount is
  // told as a count below the table.
  if (board.wrongCount == 0) {
    return {};
  }
  const size_t shown = std::min(board.firstWrong.size(), KeptWrongCycles);
  std::string html = fmt::format(
      "<h3>First wrong cycles</h3>\n"
      R"(<table class="cycles" id="wrong-cycles-{}">)"
      "\n<thead><tr><th>Time (UTC)</th><th>Cycle</th><th>Count</th>"
      "<th>Expected</th><th>Kind</th></tr></thead>\n<tbody>\n",
      position);
  const auto out = std::back_inserter(html);
  for (size_t k = 0; k < shown; ++k) {
    const TWrongCycle& wrong = board.firstWrong[k];
    fmt::format_to(out,
                   R"(<tr><td class="mono">{}</td>{}{}{}<td>{}</td></tr>)"
                   "\n",
                   HtmlText(wrong.startUtc), NumberCell(wrong.cycle), NumberCell(wrong.count),
                   NumberCell(wrong.expected),
                   wrong.count < wrong.expected ? "shortfall" : "excess");
  }
  html += "</tbody>\n</table>\n";
  const int64_t more = board.wrongCount - static_cast<int64_t>(shown);
  if (more > 0) {
    fmt::format_to(out,
                   R"(<p class="more">... and {} more wrong {}</p>)"
                   "\n",
                   more, more == 1 ? "cycle" : "cycles");
  }
  return html;
}

// A file's path as a link: every byte but the unreserved ones and '/'
// percent-encoded; an absolute path as a file: URL.
std::string FileHref(std::string_view path) {
  std::string href = path.starts_with('/') ? "file://" : "";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    href += plain ? std::string(1, c) : fmt::format("%{:02X}", byte);
  }
  return href;
}

// The board's fault replays: how many, and a link to each file.
std::string ReplaySection(size_t position, const TBoardRecord& board, bool on) {
  const TReplayFiles& files = board.replays;
  // Nothing when replays are off, or when none were written, dropped or lost.
  if (!on || (files.written == 0 && files.notKept == 0 && files.lost == 0)) {
    return {};
  }
  std::string html = fmt::format(
      "<h3>Fault replays</h3>\n"
      R"(<p class="replays" id="replays-{}">{} written, {} not kept{}</p>)"
      "\n",
      position, files.written, files.notKept,
      files.lost > 0 ? fmt::format(", {} lost", files.lost) : "");
  if (files.paths.empty()) {
    return html;
  }
  html += R"(<ul class="replays">)"
          "\n";
  for (const std::string& path : files.paths) {
    // The link text is the part after the last '/', or the whole path when there is none.
    const size_t slash = path.rfind('/');
    fmt::format_to(std::back_inserter(html),
                   R"(<li><a href="{}">{}</a></li>)"
                   "\n",
                   XmlAttribute(FileHref(path)),
                   HtmlText(slash == std::string::npos ? path : path.substr(slash + 1)));
  }
  return html + "</ul>\n";
}

// Both arguments are inserted as they are: callers pass markup, escaping text with HtmlText first.
std::string SettingRow(std::string_view name, std::string_view valueHtml) {
  return fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", name, valueHtml);
}

}  // namespace

// bucketCount stays fixed after construction. bucketSeconds doubles on each Grow. lastSeconds is
// the largest cycle time AddCycle has seen.
struct THtmlReport::TState {
  size_t bucketCount = 0;
  double bucketSeconds = InitialBucketSeconds;
  double lastSeconds = 0;
  std::vector<TBoardState> boards;

  // Every board's cycle buckets and every channel series merge together, so all series keep
  // sharing one bucket width.
  void Grow() {
    bucketSeconds *= 2;
    for (TBoardState& board : boards) {
      MergePairs(board.cycles, [](TCycleBucket& into, const TCycleBucket& from) {
        into.cycles += from.cycles;
        into.wrong += from.wrong;
      });
      for (std::vector<TVoltsBucket>& series : board.channels) {
        MergePairs(series, [](TVoltsBucket& into, const TVoltsBucket& from) { into.Merge(from); });
      }
    }
  }
};

// The board count is fixed here. Channel series start empty and are added by AddCycle.
THtmlReport::THtmlReport(size_t boards, size_t buckets) : state_(std::make_unique<TState>()) {
  // Two at least, or merging pairs could never make room.
  state_->bucketCount = std::max<size_t>(buckets, 2);
  state_->boards.resize(boards);
  for (TBoardState& board : state_->boards) {
    board.cycles.resize(state_->bucketCount);
  }
}

THtmlReport::~THtmlReport() = default;

// Copies the whole state, so the copy and the original grow independently.
THtmlReport::THtmlReport(const THtmlReport& other)
    : state_(std::make_unique<TState>(*other.state_)) {}

// A position beyond the boards given at construction is ignored.
void THtmlReport::AddCycle(size_t position, double seconds, uint32_t count, uint32_t expected,
                           std::span<const uint32_t> words) {
  TState& s = *state_;
  if (position >= s.boards.size()) {
    return;
  }
  // Also catches NaN, which fails every comparison.
  if (!(seconds >= 0)) {
    seconds = 0;
  }
  // The cap bounds the doubling loop below to a finite number of Grow calls.
  seconds = std::min(seconds, MaxSeconds);
  // With 100 buckets of 0.125 s, the buckets reach 12.5 s. A cycle at 30 s grows them to 0.25 s
  // (25 s) and then 0.5 s (50 s), and lands in bucket 60.
  while (seconds >= s.bucketSeconds * static_cast<double>(s.bucketCount)) {
    s.Grow();
  }
  s.lastSeconds = std::max(s.lastSeconds, seconds);
  // The min keeps a quotient that rounds up to bucketCount inside the last bucket.
  const size_t bucket = std::min(static_cast<size_t>(seconds / s.bucketSeconds), s.bucketCount - 1);

  TBoardState& board = s.boards[position];
  board.cycles[bucket].cycles += 1;
  if (count != expected) {
    board.cycles[bucket].wrong += 1;
  }
  // The histogram ignores time, so it keeps every cycle of the board without merging.
  board.histogram[HistogramBin(count, expected)] += 1;

  // Only the words the commands asked for are channels; the rest is surplus.
  const size_t channels = std::min({words.size(), static_cast<size_t>(expected), MaxChannels});
  // A channel first seen late gets a full series of empty buckets, so its earlier buckets stay
  // empty and its indices match the cycle buckets.
  while (board.channels.size() < channels) {
    board.channels.emplace_back(s.bucketCount);
  }
  for (size_t c = 0; c < channels; ++c) {
    // Non-finite volts are dropped from the bucket, while the cycle itself was already counted
    // above.
    const double volts = acquisition::SampleToVolts(words[c]);
    if (std::isfinite(volts)) {
      board.channels[c][bucket].Add(volts);
    }
  }
}

std::string THtmlReport::Render(const TRunRecord& run) const {
  const TState& s = *state_;
  // Buckets up to the one holding lastSeconds. With 0.5 s buckets and a last cycle at 30 s, that
  // is 61, capped at the bucket count.
  const size_t usedBuckets =
      std::min(s.bucketCount, static_cast<size_t>(s.lastSeconds / s.bucketSeconds) + 1);
  const TPageWriter writer(s.bucketSeconds, s.lastSeconds, usedBuckets);

  size_t failed = 0;
  size_t errors = 0;
  size_t warned = 0;
  for (const TBoardRecord& board : run.boards) {
    failed += VerdictOf(board) == TVerdict::Fail ? 1 : 0;
    errors += VerdictOf(board) == TVerdict::Error ? 1 : 0;
    warned += VerdictOf(board) == TVerdict::Warn ? 1 : 0;
  }
  const bool running = run.endUtc.empty();
  // The counts in the console's words (RunVerdict), with the kinds of failure.
  std::vector<std::string> kinds;
  // Failure kinds of failed boards without an error, each listed once, in the order first met.
  for (const TBoardRecord& board : run.boards) {
    if (BoardFailed(board) && !board.error) {
      for (const std::string& kind : FaultKinds(board)) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
          kinds.push_back(kind);
        }
      }
    }
  }
  const std::string failedKinds =
      kinds.empty() ? std::string() : fmt::format(" ({})", fmt::join(kinds, ", "));
  const std::string verdict = RunVerdict(run, false, failedKinds);
  // Any failure beats an error, which beats a pass or warning. Only a verdict starting with "PASS"
  // can be shown as pass or warn; anything else is shown as untested.
  std::string bannerClass = failed > 0                    ? "fail"
                            : errors > 0                  ? "error"
                            : verdict.starts_with("PASS") ? (warned > 0 ? "warn" : "pass")
                                                          : "untested";
  std::string banner = verdict;
  if (running) {
    bannerClass = "running";
    banner = "RUNNING, so far: " + banner;
  } else if (const auto stopped = StopText(run)) {
    // Not all that was planned was tested: never a pass.
    bannerClass = failed > 0 ? "fail" : "stopped";
    // Drops the first seven characters of the stop text, the length of "stopped", and appends the
    // rest after "STOPPED". The counts follow, led by "FAIL: " when a board failed.
    banner = fmt::format("STOPPED{}: {}{}", stopped->substr(std::string_view("stopped").size()),
                         failed > 0 ? "FAIL: " : "", RunCounts(run, failedKinds));
  }

  // ExistingRecord.cpp recognises a report by this doctype line at the very start and by this
  // exact title. Changing either makes an older report look foreign, and replacing it is then
  // refused.
  std::string html = fmt::format(
      "<!DOCTYPE html>\n"
      R"(<html lang="en">)"
      "\n<head>\n"
      R"(<meta charset="utf-8">)"
      "\n"
      R"(<meta name="viewport" content="width=device-width, initial-scale=1">)"
      "\n<title>FIFO depth check report</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<h1>FIFO depth check report</h1>\n"
      R"(<div class="banner {}" id="overall">{}</div>)"
      "\n",
      Style, bannerClass, HtmlText(banner));
  const auto out = std::back_inserter(html);

  html += R"(<table class="settings" id="settings">)"
          "\n";
  html += SettingRow("Version", HtmlText(run.version));
  html += SettingRow("Board library",
                     fmt::format(R"(<span class="mono">{}</span> ({}))", HtmlText(run.libraryPath),
                                 HtmlText(LibraryKindText(run))));
  html += SettingRow("Host", HtmlText(run.host));
  // The operator row is only written together with the station row.
  if (HasStation(run)) {
    html += SettingRow("Station", HtmlText(*run.station));
    if (run.operatorName) {
      html += SettingRow("Operator", HtmlText(*run.operatorName));
    }
  }
  html += SettingRow("Range", fmt::format("{} ({})", run.rangeCode, HtmlText(run.rangeLabel)));
  html += SettingRow("Inputs", run.differential ? "differential" : "single-ended");
  html += SettingRow("Interval", fmt::format("{} ms", run.intervalMs));
  html += SettingRow("Start (UTC)", HtmlText(run.startUtc));
  html += SettingRow("End (UTC)", running ? "still running" : HtmlText(run.endUtc));
  html += SettingRow("Duration", Duration(run.durationSeconds));
  if (const std::string planned = PlannedText(run); !planned.empty()) {
    html += SettingRow("Planned", HtmlText(planned));
  }
  if (!run.endReason.empty()) {
    html += SettingRow("Ended by", HtmlText(run.endReason));
  }
  html += SettingRow("Skipped boundaries", fmt::format("{}", run.skippedBoundaries));
  html += "</table>\n";

  // The Error column only when a board has something to say in it.
  const bool errorColumn = std::any_of(run.boards.begin(), run.boards.end(),
                                       [](const TBoardRecord& b) { return !ErrorText(b).empty(); });
  fmt::format_to(out,
                 "<h2>Verdicts</h2>\n"
                 R"(<table class="verdicts" id="verdicts">)"
                 "\n<thead><tr>"
                 "<th>Board</th><th>Name</th>{}<th>Cycles</th><th>Wrong</th><th>Shortfalls</th>"
                 "<th>Excesses</th><th>Verdict</th>{}</tr></thead>\n<tbody>\n",
                 HasStation(run) ? "<th>Serial</th>" : "", errorColumn ? "<th>Error</th>" : "");
  // A board of a stopped run that was right so far has not passed.
  const bool stoppedRun = !running && StopText(run).has_value();
  // The row id and link use the board's position on the page, while the cell shows the board's own
  // index.
  for (size_t p = 0; p < run.boards.size(); ++p) {
    const TBoardRecord& board = run.boards[p];
    const TVerdict verdict = VerdictOf(board);
    const bool stopped = stoppedRun && (verdict == TVerdict::Pass || verdict == TVerdict::Warn);
    fmt::format_to(
        out,
        R"(<tr class="board-row {}" id="row-{}"><td class="number"><a href="#board-{}">{}</a></td>)"
        R"(<td>{}</td>{}{}{}{}{}<td class="verdict">{}</td>{}</tr>)"
        "\n",
        stopped ? "stopped" : VerdictClass(verdict), p, p, board.index, HtmlText(board.name),
        HasStation(run)
            ? fmt::format(R"(<td class="serial">{}</td>)", HtmlText(board.serial.value_or("")))
            : std::string(),
        NumberCell(board.cycles), NumberCell(board.wrongCount), NumberCell(board.shortfalls),
        NumberCell(board.excesses),
        stopped ? std::string("STOPPED, right so far")
                : VerdictWithKinds(board, VerdictText(verdict)),
        errorColumn ? fmt::format(R"(<td class="error-text">{}</td>)", HtmlText(ErrorText(board)))
                    : std::string());
  }
  html += "</tbody>\n</table>\n";

  for (size_t p = 0; p < run.boards.size(); ++p) {
    const TBoardRecord& board = run.boards[p];
    // A board beyond those given at construction has no collected state, and its plots show their
    // empty notes.
    const TBoardState* state = p < s.boards.size() ? &s.boards[p] : nullptr;
    const bool stopped =
        stoppedRun && (VerdictOf(board) == TVerdict::Pass || VerdictOf(board) == TVerdict::Warn);
    fmt::format_to(out,
                   R"(<section class="board {}" id="board-{}">)"
                   "\n<h2>{} \u2014 {}</h2>\n",
                   stopped ? "stopped" : VerdictClass(VerdictOf(board)), p, BoardTitle(board),
                   stopped ? "STOPPED, right so far" : VerdictText(VerdictOf(board)));
    html += WrongCycleTable(p, board);
    html += ReplaySection(p, board, !run.faultReplaysDir.empty());
    fmt::format_to(out, "<h3>Wrong cycles over the run</h3>\n{}\n", writer.Timeline(p, state));
    fmt::format_to(out, "<h3>Count minus expected, all cycles</h3>\n{}\n",
                   writer.Histogram(p, state));
    // The heading names the bucket width the volts were averaged over, such as "per 0.500 s".
    fmt::format_to(out,
                   "<h3>Volts per channel: minimum to maximum (band) and mean (line), per "
                   "{}</h3>\n{}\n",
                   HumanSeconds(s.bucketSeconds), writer.Volts(p, state));
    html += DataSection(p, board);
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace cli

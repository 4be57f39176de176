/*
 * Gathers each board's cycles into per-board time series of fixed length and renders them,
 * together with a run record, as one HTML page. AddCycle maps a cycle's start time to a bucket.
 * When that time lies past the last bucket, TState::Grow doubles the bucket width and merges
 * neighbouring pairs in every board's cycle and channel series, so each series keeps bucketCount
 * entries however long the run lasts. Render reads the same state (bucket width, latest time,
 * series) to build the plots. It derives a banner from the board verdicts, then writes the
 * settings, the verdict table and one section per board. The copy constructor deep-copies the
 * state so a snapshot can be rendered apart from further AddCycle calls.
 */
#include "HtmlReport.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "BoardIdentity.h"
#include "DataChecks.h"
#include "Decimal.h"
#include "HtmlParts.h"
#include "HtmlPlots.h"
#include "HtmlTables.h"
#include "Joined.h"
#include "Markup.h"
#include "Report.h"
#include "SampleDecoding.h"
#include "StopText.h"
#include "TestCycle.h"

namespace cli {

using html::DataSection;
using html::HistogramBins;
using html::HistogramReach;
using html::HumanSeconds;
using html::TBoardState;
using html::TCycleBucket;
using html::TPlotWriter;

using html::TVoltsBucket;
using html::VerdictTable;
using html::VerdictText;
using html::WrongCycleTable;

namespace {

// The first bucket width; a power of two, so doubling stays exact.
constexpr double InitialBucketSeconds = 0.125;
// Past this a start time is taken as this: 31 years keep the doubling short.
constexpr double MaxSeconds = 1e9;
// Caps how many channel series a board can get, whatever the number of words a cycle delivers.
constexpr size_t MaxChannels = acquisition::MaxReadings;

// Halves a series in place: bucket k becomes buckets 2k and 2k+1.
template <typename TBucket, typename TMerge>
void MergePairs(std::vector<TBucket>& buckets, TMerge merge) {
  const size_t n = buckets.size();
  // Working in place is sound because the write index k never exceeds the read index 2k, so every
  // source bucket is read before it is overwritten. With n = 5, buckets 0+1, 2+3 and 4 alone
  // become 0, 1 and 2.
  for (size_t k = 0; 2 * k < n; ++k) {
    TBucket merged = buckets[2 * k];
    if (2 * k + 1 < n) {
      merge(merged, buckets[2 * k + 1]);
    }
    buckets[k] = merged;
  }
  // (n + 1) / 2 is the first index the loop above did not write; those buckets are reset to empty
  // so later cycles start counting from zero there.
  for (size_t k = (n + 1) / 2; k < n; ++k) {
    buckets[k] = TBucket{};
  }
}

// Computing the difference in int64_t keeps a short count negative (count 3, expected 5 gives -2)
// instead of wrapping. Differences from -HistogramReach to +HistogramReach land in bins 1 to
// 2*HistogramReach+1, and bin 0 and the last bin collect everything beyond.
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

// 42.5 s, 12 min 5 s, 3 h 0 min 0 s.
std::string Duration(double seconds) {
  // NaN, infinities and negative values are shown as 0.
  if (!std::isfinite(seconds) || seconds < 0) {
    seconds = 0;
  }
  seconds = std::min(seconds, MaxSeconds);
  // The comparison is made on tenths as they will be printed, so 59.96 s (599.6, rounded to 600)
  // goes to the minutes branch as "1 min 0 s" instead of printing "60.0 s".
  if (std::round(seconds * 10) < 600) {
    return fmt::format("{} s", common::FixedDecimal(seconds, 1));
  }
  // Whole seconds from a minute on, rounded before they are split.
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  // The hours part appears only from 3600 s on, and minutes wrap at 60: 3725 s gives "1 h 2 min 5
  // s".
  const std::string hours = whole >= 3600 ? fmt::format("{} h ", whole / 3600) : "";
  return fmt::format("{}{} min {} s", hours, whole / 60 % 60, whole % 60);
}

// Name and serial come from the record and are HTML-escaped. A board without a name reads "Board
// 3, SN …".
std::string BoardTitle(const TBoardRecord& board) {
  const std::string serial = board.serial ? ", SN " + common::HtmlText(*board.serial) : "";
  return board.name.empty()
             ? fmt::format("Board {}{}", board.index, serial)
             : fmt::format("Board {}: {}{}", board.index, common::HtmlText(board.name), serial);
}

// Inlined into the page's head so the report needs no other file. Its class names (banner kinds,
// verdict row classes, plot shapes, bit strip states) must match the ones the generators write.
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

// A file's path as a link: every byte but the unreserved ones and '/'
// percent-encoded; an absolute path as a file: URL.
std::string FileHref(std::string_view path) {
  std::string href = path.starts_with('/') ? "file://" : "";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    // The byte is formatted as unsigned so that non-ASCII bytes give two hex digits rather than a
    // negative number.
    href += plain ? std::string(1, c) : fmt::format("%{:02X}", byte);
  }
  return href;
}

// The board's fault replays: how many, and a link to each file.
std::string ReplaySection(size_t position, const TBoardRecord& board, bool on) {
  const TReplayFiles& files = board.replays;
  // Nothing is shown when replays are off, or when no replay was written, dropped or lost.
  if (!on || (files.written == 0 && files.notKept == 0 && files.lost == 0)) {
    return {};
  }
  std::string html = fmt::format(
      "<h3>Fault replays</h3>\n"
      R"(<p class="replays" id="replays-{}">{} written, {} not kept{}</p>)"
      "\n",
      position, files.written, files.notKept,
      files.lost > 0 ? fmt::format(", {} lost", files.lost) : "");
  // Without recorded paths only the counts line is shown.
  if (files.paths.empty()) {
    return html;
  }
  html += R"(<ul class="replays">)"
          "\n";
  for (const std::string& path : files.paths) {
    // The link text is the part after the last slash, while the href carries the full path.
    const size_t slash = path.rfind('/');
    fmt::format_to(std::back_inserter(html),
                   R"(<li><a href="{}">{}</a></li>)"
                   "\n",
                   common::XmlAttribute(FileHref(path)),
                   common::HtmlText(slash == std::string::npos ? path : path.substr(slash + 1)));
  }
  return html + "</ul>\n";
}

// The name goes in unescaped, so only literal names are passed. The value must already be HTML.
std::string SettingRow(std::string_view name, std::string_view valueHtml) {
  return fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", name, valueHtml);
}

}  // namespace

// Shared by AddCycle and Render. bucketCount never changes after construction, bucketSeconds only
// doubles, and bucket k of every series covers [k, k+1) times bucketSeconds.
struct THtmlReport::TState {
  size_t bucketCount = 0;
  double bucketSeconds = InitialBucketSeconds;
  // The largest start time seen so far. Render uses it to plot only the buckets in use.
  double lastSeconds = 0;
  // Indexed by board position, sized once by the constructor.
  std::vector<TBoardState> boards;

  // Doubling the width while halving each series keeps the bucket-k interval rule true for data
  // already gathered. The count-minus-expected histogram is not time based and stays as it is.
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

// Channel series are not created here. AddCycle adds them as cycles bring words, always at
// bucketCount length.
THtmlReport::THtmlReport(size_t boards, size_t buckets) : state_(std::make_unique<TState>()) {
  // Two at least, or merging pairs could never make room.
  state_->bucketCount = std::max<size_t>(buckets, 2);
  state_->boards.resize(boards);
  for (TBoardState& board : state_->boards) {
    board.cycles.resize(state_->bucketCount);
  }
}

THtmlReport::~THtmlReport() = default;

// A deep copy of all buckets, so the copy and the original no longer share any data.
THtmlReport::THtmlReport(const THtmlReport& other)
    : state_(std::make_unique<TState>(*other.state_)) {}

void THtmlReport::AddCycle(size_t position, double seconds, uint32_t count, uint32_t expected,
                           std::span<const uint32_t> words) {
  TState& s = *state_;
  // Cycles for positions the constructor was not sized for are dropped.
  if (position >= s.boards.size()) {
    return;
  }
  // Written as !(seconds >= 0) so that NaN is also caught, which a plain seconds < 0 would let
  // through.
  if (!(seconds >= 0)) {
    seconds = 0;
  }
  seconds = std::min(seconds, MaxSeconds);
  // With 256 buckets of 0.125 s the series spans 32 s. A cycle at 100 s grows it twice, to 0.5 s
  // buckets spanning 128 s, and lands in bucket 200. The MaxSeconds cap bounds the number of
  // doublings.
  while (seconds >= s.bucketSeconds * static_cast<double>(s.bucketCount)) {
    s.Grow();
  }
  s.lastSeconds = std::max(s.lastSeconds, seconds);
  // The loop already puts seconds below the span; the min also guards the last bucket against
  // rounding in the division.
  const size_t bucket = std::min(static_cast<size_t>(seconds / s.bucketSeconds), s.bucketCount - 1);

  TBoardState& board = s.boards[position];
  board.cycles[bucket].cycles += 1;
  if (count != expected) {
    board.cycles[bucket].wrong += 1;
  }
  board.histogram[HistogramBin(count, expected)] += 1;

  // Only the words the commands asked for are channels; the rest is surplus.
  const size_t channels = std::min({words.size(), static_cast<size_t>(expected), MaxChannels});
  // A series created after growth starts empty for the earlier buckets, which only means no
  // samples were seen there for that channel.
  while (board.channels.size() < channels) {
    board.channels.emplace_back(s.bucketCount);
  }
  for (size_t c = 0; c < channels; ++c) {
    const double volts = acquisition::SampleToVolts(words[c]);
    // Words whose conversion gives a non-finite voltage add no sample.
    if (std::isfinite(volts)) {
      board.channels[c][bucket].Add(volts);
    }
  }
}

std::string THtmlReport::Render(const TRunRecord& run) const {
  const TState& s = *state_;
  // This counts up to the bucket holding the latest cycle: lastSeconds 10 with 0.125 s buckets
  // gives 81 buckets.
  const size_t usedBuckets =
      std::min(s.bucketCount, static_cast<size_t>(s.lastSeconds / s.bucketSeconds) + 1);
  const TPlotWriter writer(s.bucketSeconds, s.lastSeconds, usedBuckets);

  size_t failed = 0;
  size_t errors = 0;
  size_t warned = 0;
  for (const TBoardRecord& board : run.boards) {
    const TVerdict verdict = BoardResult(run, board).verdict;
    failed += verdict == TVerdict::Fail ? 1 : 0;
    // Only untested boards that carry an error count as errors. Untested boards without one fall
    // to the "untested" banner.
    errors += verdict == TVerdict::Untested && board.error ? 1 : 0;
    warned += verdict == TVerdict::Warn ? 1 : 0;
  }
  // An empty end time marks a run that is still going. It then also shows "still running" as its
  // end.
  const bool running = run.endUtc.empty();
  // The counts in the console's words (RunVerdict), with the kinds of failure.
  std::vector<std::string> kinds;
  // Every distinct fault kind of the failing boards, in first-seen order, is appended to the
  // verdict line.
  for (const TBoardRecord& board : run.boards) {
    if (BoardResult(run, board).verdict == TVerdict::Fail) {
      for (const std::string& kind : FaultKinds(board)) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
          kinds.push_back(kind);
        }
      }
    }
  }
  const std::string failedKinds =
      kinds.empty() ? std::string() : fmt::format(" ({})", common::Joined(kinds, ", "));
  const std::string verdict = RunVerdict(run, false, failedKinds);
  // The class is picked by precedence: any failure, then any board error, then a PASS verdict
  // (yellow with warnings), and otherwise untested.
  std::string bannerClass = failed > 0                    ? "fail"
                            : errors > 0                  ? "error"
                            : verdict.starts_with("PASS") ? (warned > 0 ? "warn" : "pass")
                                                          : "untested";
  std::string banner = verdict;
  // While running, the verdict is only provisional, whatever it says.
  if (running) {
    bannerClass = "running";
    banner = "RUNNING, so far: " + banner;
  } else if (const auto stopped = StopText(run)) {
    // Not all that was planned was tested: never a pass.
    bannerClass = failed > 0 ? "fail" : "stopped";
    // The StopText text is kept past the length of the word "stopped" and put after "STOPPED". A
    // failure found before the stop stays visible in both the class and the text.
    banner = fmt::format("STOPPED{}: {}{}", stopped->substr(std::string_view("stopped").size()),
                         failed > 0 ? "FAIL: " : "", RunCounts(run, failedKinds));
  }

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
      Style, bannerClass, common::HtmlText(banner));
  // Both += and format_to append to the same string; the back_inserter holds the container, not an
  // iterator into it, so growth does not invalidate it.
  const auto out = std::back_inserter(html);

  html += R"(<table class="settings" id="settings">)"
          "\n";
  html += SettingRow("Version", common::HtmlText(run.version));
  html += SettingRow("Board library", fmt::format(R"(<span class="mono">{}</span> ({}))",
                                                  common::HtmlText(run.libraryPath),
                                                  common::HtmlText(LibraryKindText(run))));
  html += SettingRow("Host", common::HtmlText(run.host));
  // Operator is listed only together with a station.
  if (HasStation(run)) {
    html += SettingRow("Station", common::HtmlText(*run.station));
    if (run.operatorName) {
      html += SettingRow("Operator", common::HtmlText(*run.operatorName));
    }
  }
  html +=
      SettingRow("Range", fmt::format("{} ({})", run.rangeCode, common::HtmlText(run.rangeLabel)));
  html += SettingRow("Inputs", run.differential ? "differential" : "single-ended");
  html += SettingRow("Interval", fmt::format("{} ms", run.intervalMs));
  html += SettingRow("Start (UTC)", common::HtmlText(run.startUtc));
  html += SettingRow("End (UTC)", running ? "still running" : common::HtmlText(run.endUtc));
  html += SettingRow("Duration", Duration(run.durationSeconds));
  if (const std::string planned = PlannedText(run); !planned.empty()) {
    html += SettingRow("Planned", common::HtmlText(planned));
  }
  if (run.endReason != TEndReason::Running) {
    html += SettingRow("Ended by", common::HtmlText(EndReasonWord(run.endReason)));
  }
  html += SettingRow("Skipped boundaries", fmt::format("{}", run.skippedBoundaries));
  html += "</table>\n";

  html += VerdictTable(run);

  for (size_t p = 0; p < run.boards.size(); ++p) {
    const TBoardRecord& board = run.boards[p];
    // A board beyond those the constructor was sized for has no series, and the plot writer gets a
    // null pointer for it.
    const TBoardState* state = p < s.boards.size() ? &s.boards[p] : nullptr;
    const TBoardResult result = BoardResult(run, board);
    // The id board-p is the target of the verdict table's links to this section.
    fmt::format_to(out,
                   R"(<section class="board {}" id="board-{}">)"
                   "\n<h2>{} \u2014 {}</h2>\n",
                   Words(result.verdict).reportClass, p, BoardTitle(board), VerdictText(result));
    html += WrongCycleTable(p, board);
    // Replays are listed only when the run has a replay directory.
    html += ReplaySection(p, board, !run.faultReplaysDir.empty());
    fmt::format_to(out, "<h3>Wrong cycles over the run</h3>\n{}\n", writer.Timeline(p, state));
    fmt::format_to(out, "<h3>Count minus expected, all cycles</h3>\n{}\n",
                   writer.Histogram(p, state));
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

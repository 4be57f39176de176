/*
 * Renders a run's metrics in Prometheus text exposition format. MakeLabels builds the escaped
 * label sets once per run, and AppendExpositionText writes every family from those labels and a
 * figures snapshot into a caller's string. Family writes a family's HELP and TYPE lines, and
 * PerBoard follows them with one sample per board. LabelValue is the one escaper for free text
 * that goes into a label. BoardState maps a board's verdict to its index in BoardStates for the
 * state series.
 */
#include "MetricsText.h"

#include <fmt/core.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "BoardResult.h"
#include "DataChecks.h"
#include "TextCodec.h"

namespace cli {

namespace {

// "2026-12-16T05:36:20.123Z" as seconds since the epoch; 0 when it is not one.
double UtcSeconds(const std::string& text) {
  // The unset fields stay zero, and timegm reads the fields as UTC, so no local time zone enters
  // the result.
  tm parts{};
  int milli = 0;
  // All seven fields must convert, so text without the milliseconds or the trailing Z fails the
  // match and yields 0; a trailing ".123Z" gives milli 123, which adds 0.123 seconds.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milli) != 7) {
    return 0;
  }
  // struct tm counts years from 1900 and months from 0, so the parsed calendar values are shifted
  // before timegm reads them.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<double>(timegm(&parts)) + milli / 1000.0;
}

using TOut = std::back_insert_iterator<std::string>;

void Family(TOut out, std::string_view name, std::string_view type, std::string_view help) {
  fmt::format_to(out, "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// One figure per board, in the run's board order.
template <typename TValue>
void PerBoard(TOut out, const TMetricsLabels& labels, const TMetricsFigures& figures,
              std::string_view name, std::string_view type, std::string_view help, TValue value) {
  Family(out, name, type, help);
  // Stops at the shorter of the two board lists, so a board with figures but no labels, or labels
  // but no figures, gets no sample.
  for (size_t b = 0; b < figures.boards.size() && b < labels.boards.size(); ++b) {
    // Doubled braces are literal braces in fmt, so each sample reads name{labels} value.
    fmt::format_to(out, "{}{{{}}} {}\n", name, labels.boards[b], value(figures.boards[b]));
  }
}

}  // namespace

size_t BoardState(const TBoardRecord& board, const TRunRecord& run) {
  // A metrics word missing from BoardStates makes find return end, giving BoardStates.size() (5);
  // no state series matches that index, so all of that board's state samples read 0.
  const std::string_view state = Words(BoardResult(run, board).verdict).metricsState;
  return static_cast<size_t>(std::find(BoardStates.begin(), BoardStates.end(), state) -
                             BoardStates.begin());
}

std::string LabelValue(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  // The callback gets each decoded code point, or no value for a byte that is not valid UTF-8;
  // value_or turns the latter into acquisition::Replacement.
  acquisition::ForEachCharacter(text, [&](std::optional<char32_t> c, std::string_view) {
    switch (c.value_or(acquisition::Replacement)) {
      case U'\\':
        value += "\\\\";
        break;
      case U'"':
        value += "\\\"";
        break;
      case U'\n':
        value += "\\n";
        break;
      default: {
        // The format has no escape for other control characters (C0, DEL,
        // C1), and a file read on a terminal must not act on them.
        const char32_t k = c.value_or(acquisition::Replacement);
        // A tab (0x09) or U+0085 becomes the replacement character, while U+00A0 and above pass
        // through unchanged.
        const bool control = k < 0x20 || (k >= 0x7F && k <= 0x9F);
        acquisition::AppendUtf8(value, control ? acquisition::Replacement : k);
      }
    }
  });
  return value;
}

TMetricsLabels MakeLabels(const TRunRecord& run, const std::string& station,
                          const std::map<int32_t, std::string>& serials,
                          const std::string& libraryKind) {
  TMetricsLabels labels;
  // Every other label set begins with this one, so station appears on every series.
  labels.run = fmt::format("station=\"{}\"", LabelValue(station));
  // library_kind is left out entirely while the kind is empty rather than written with an empty
  // value; rangeCode and the differential flag are written without LabelValue.
  labels.info = fmt::format(
      "{},version=\"{}\",library=\"{}\"{},range=\"{}\",differential=\"{}\"", labels.run,
      LabelValue(run.version), LabelValue(run.libraryPath),
      libraryKind.empty() ? "" : fmt::format(",library_kind=\"{}\"", LabelValue(libraryKind)),
      run.rangeCode, run.differential ? "true" : "false");
  for (const TBoardRecord& board : run.boards) {
    std::string text =
        fmt::format("{},board=\"{}\",name=\"{}\"", labels.run, board.index, LabelValue(board.name));
    // serials is keyed by board index, and a board with no entry simply has no serial pair in its
    // label set.
    if (const auto serial = serials.find(board.index); serial != serials.end()) {
      text += fmt::format(",serial=\"{}\"", LabelValue(serial->second));
    }
    labels.boards.push_back(std::move(text));
  }
  // Yields 0 when startUtc does not match the expected form, so the start-time gauge then reads 0.
  labels.startSeconds = UtcSeconds(run.startUtc);
  return labels;
}

std::string ExpositionText(const TMetricsLabels& labels, const TMetricsFigures& figures) {
  std::string text;
  AppendExpositionText(text, labels, figures);
  return text;
}

void AppendExpositionText(std::string& text, const TMetricsLabels& labels,
                          const TMetricsFigures& figures) {
  // A size estimate: 512 bytes for the run-wide families, and per board about 600 plus 160 per
  // fault kind, since each kind adds one data_fault sample per board; 4 boards and 2 kinds reserve
  // 512 + 4 × 920 = 4192 more bytes.
  text.reserve(text.size() + 512 + labels.boards.size() * (600 + 160 * figures.kinds.size()));
  const TOut out(text);
  const auto& l = labels;
  const auto& f = figures;
  PerBoard(out, l, f, "fifo_depth_cycles_total", "counter", "Test cycles the board has run.",
           [](const TBoardFigures& b) { return b.cycles; });
  PerBoard(out, l, f, "fifo_depth_wrong_cycles_total", "counter",
           "Cycles whose FIFO count was not the one commanded.",
           [](const TBoardFigures& b) { return b.wrong; });
  PerBoard(out, l, f, "fifo_depth_shortfalls_total", "counter",
           "Cycles whose FIFO held fewer words than commanded.",
           [](const TBoardFigures& b) { return b.shortfalls; });
  PerBoard(out, l, f, "fifo_depth_excesses_total", "counter",
           "Cycles whose FIFO held more words than commanded.",
           [](const TBoardFigures& b) { return b.excesses; });
  PerBoard(out, l, f, "fifo_depth_range_errors_total", "counter",
           "FIFO words that carried another range code than the one commanded.",
           [](const TBoardFigures& b) { return b.rangeErrors; });

  // Every kind any board of the rack has, on every board: 1 once the
  // board has it.
  Family(out, "fifo_depth_data_fault", "gauge",
         "1 once the board has failed the data check of the kind, else 0.");
  for (size_t b = 0; b < f.boards.size() && b < l.boards.size(); ++b) {
    for (size_t k = 0; k < f.kinds.size(); ++k) {
      // Bit k of faults pairs with kinds[k], so a kind seen only on another board still gives this
      // board a 0 sample.
      fmt::format_to(out, "fifo_depth_data_fault{{{},kind=\"{}\"}} {}\n", l.boards[b], f.kinds[k],
                     (f.boards[b].faults >> k) & 1U);
    }
  }
  PerBoard(out, l, f, "fifo_depth_board_failed", "gauge",
           "1 once the board has failed any check of the run, else 0.",
           [](const TBoardFigures& b) { return b.failed ? 1 : 0; });
  Family(out, "fifo_depth_board_state", "gauge",
         "1 for the board's state (pass, warn, fail, not_tested, stopped), 0 for the others.");
  for (size_t b = 0; b < f.boards.size() && b < l.boards.size(); ++b) {
    // One sample per state name, with 1 only at the index the board's state holds.
    for (size_t s = 0; s < BoardStates.size(); ++s) {
      fmt::format_to(out, "fifo_depth_board_state{{{},state=\"{}\"}} {}\n", l.boards[b],
                     BoardStates[s], f.boards[b].state == s ? 1 : 0);
    }
  }
  PerBoard(out, l, f, "fifo_depth_cycle_duration_max_seconds", "gauge",
           "The board's longest test cycle so far.",
           [](const TBoardFigures& b) { return b.maxCycleSeconds; });

  Family(out, "fifo_depth_cycle_duration_seconds", "histogram",
         "Time of each test cycle of the rack's boards.");
  // buckets holds per-bucket counts, and below sums them into the cumulative le counts the
  // histogram needs; buckets 3, 0, 2 give le 0.0005 → 3, le 0.001 → 3, le 0.002 → 5.
  int64_t below = 0;
  for (size_t k = 0; k < CycleBuckets.size(); ++k) {
    below += f.buckets[k];
    fmt::format_to(out, "fifo_depth_cycle_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", l.run,
                   CycleBuckets[k], below);
  }
  // +Inf and _count both take f.cycles, the total of all cycles, so cycles longer than the last
  // bound appear only there; the positional arguments let l.run and the total be reused.
  fmt::format_to(out,
                 "fifo_depth_cycle_duration_seconds_bucket{{{0},le=\"+Inf\"}} {1}\n"
                 "fifo_depth_cycle_duration_seconds_sum{{{0}}} {2}\n"
                 "fifo_depth_cycle_duration_seconds_count{{{0}}} {1}\n",
                 l.run, f.cycles, f.cycleSeconds);

  Family(out, "fifo_depth_skipped_boundaries_total", "counter",
         "Interval boundaries skipped because a round of cycles overran them.");
  fmt::format_to(out, "fifo_depth_skipped_boundaries_total{{{}}} {}\n", l.run, f.skipped);
  Family(out, "fifo_depth_run_start_time_seconds", "gauge",
         "UTC time the run started, in seconds since the epoch.");
  fmt::format_to(out, "fifo_depth_run_start_time_seconds{{{}}} {}\n", l.run, l.startSeconds);
  // The family is written only once a whole round has ended; before that the series is absent
  // rather than 0.
  if (f.lastRoundSeconds) {
    Family(out, "fifo_depth_last_cycle_time_seconds", "gauge",
           "UTC time the last whole round of cycles ended, in seconds since the epoch.");
    fmt::format_to(out, "fifo_depth_last_cycle_time_seconds{{{}}} {}\n", l.run,
                   *f.lastRoundSeconds);
  }
  Family(out, "fifo_depth_running", "gauge", "1 while the run goes on, 0 once it has ended.");
  fmt::format_to(out, "fifo_depth_running{{{}}} {}\n", l.run, f.running ? 1 : 0);
  Family(out, "fifo_depth_run_info", "gauge", "The run's settings as labels, with the value 1.");
  // info already begins with the run's labels, so run_info carries station as well as the
  // settings.
  fmt::format_to(out, "fifo_depth_run_info{{{}}} 1\n", l.info);
}

}  // namespace cli

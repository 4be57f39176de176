// The run's figures in Prometheus's text exposition format, written from a
// snapshot: the series' labels are made once when the run starts, the
// numbers are copied from the run thread, and the text is rendered on the
// thread that asks for it (a scrape, the metrics file's writer).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RunRecord.h"

namespace cli {

// A board's state, one of these; the state series carry each with 0 or 1.
inline constexpr std::array<std::string_view, 5> BoardStates = {"pass", "warn", "fail",
                                                                "not_tested", "stopped"};

// The position of the board's state in BoardStates: its result's verdict
// (BoardResult.h) by the metrics' word for it. The order above is the
// series' order.
size_t BoardState(const TBoardRecord& board, const TRunRecord& run);

// The cycle time's buckets, for the whole rack: a board's cycle takes from
// about a millisecond (a right count's waits) to whole seconds.
inline constexpr std::array<double, 14> CycleBuckets = {
    0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};

// What never changes during a run: each series' labels, already escaped.
struct TMetricsLabels {
  std::string run;                  // station="…"
  std::string info;                 // the run_info series' labels
  std::vector<std::string> boards;  // station="…",board="…",name="…"[,serial="…"]
  double startSeconds = 0;
};

struct TBoardFigures {
  int64_t cycles = 0;
  int64_t wrong = 0;
  int64_t shortfalls = 0;
  int64_t excesses = 0;
  int64_t rangeErrors = 0;
  uint32_t faults = 0;  // bit k: the board has data fault kind k of TMetricsFigures::kinds
  uint8_t state = 0;    // in BoardStates
  bool failed = false;
  double maxCycleSeconds = 0;
};

// Every number the text carries, as the run thread last gave it.
struct TMetricsFigures {
  std::vector<TBoardFigures> boards;  // as TMetricsLabels::boards
  std::vector<std::string> kinds;     // data fault kinds seen on any board, escaped
  std::array<int64_t, CycleBuckets.size()>
      buckets{};  // cycles of at most the bound, not cumulative
  int64_t cycles = 0;
  double cycleSeconds = 0;
  int64_t skipped = 0;
  bool running = true;
  std::optional<double> lastRoundSeconds;
};

// A label value as the format wants it: valid UTF-8 (a stray byte becomes
// U+FFFD), with backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text);

// The labels of a run; station names the station, serials the known serial
// of a board by its index (none where unknown), libraryKind the board
// library's kind (none while unknown).
TMetricsLabels MakeLabels(const TRunRecord& run, const std::string& station,
                          const std::map<int32_t, std::string>& serials,
                          const std::string& libraryKind);

// The whole exposition, families in a fixed order, boards in the run's.
std::string ExpositionText(const TMetricsLabels& labels, const TMetricsFigures& figures);
// The same at the end of `text`.
void AppendExpositionText(std::string& text, const TMetricsLabels& labels,
                          const TMetricsFigures& figures);

}  // namespace cli

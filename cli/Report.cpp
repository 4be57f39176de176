/*
 * Builds the end-of-run summary, as plain text lines or as one JSON line, the progress line shown
 * during a run, and the exit status. Both summaries take their overall figures from Totals(run).
 * The text form adds per-board blocks ahead of the totals. The JSON form always carries a
 * per-board array.
 */
#include "Report.h"

#include <algorithm>

#include "Json.h"

namespace cli {

namespace {

using std::to_string;

constexpr int64_t NsPerSecond = 1'000'000'000;

// Prefixes every line, so the prefix "board 2: " turns the first line into "board 2: cycles run:
// 10".
std::string Figures(const std::string& prefix, int64_t cycles, int64_t wrong, int64_t shortfalls,
                    int64_t excesses) {
  return prefix + "cycles run: " + to_string(cycles) + "\n" + prefix +
         "wrong count: " + to_string(wrong) + "\n" + prefix +
         "shortfalls: " + to_string(shortfalls) + "\n" + prefix +
         "excesses: " + to_string(excesses) + "\n";
}

// The four count members without braces, shared by the overall object and each board's object.
std::string Counts(int64_t cycles, int64_t wrong, int64_t shortfalls, int64_t excesses) {
  return "\"cycles\":" + to_string(cycles) + ",\"wrong_count\":" + to_string(wrong) +
         ",\"shortfalls\":" + to_string(shortfalls) + ",\"excesses\":" + to_string(excesses);
}

}  // namespace

std::string SummaryText(const TRunRecord& run) {
  std::string text;
  // Per-board blocks appear only when there are several boards; a single board's figures show only
  // in the totals.
  if (run.boards.size() > 1) {
    for (const TBoardRecord& b : run.boards) {
      text += Figures("board " + to_string(b.index) + ": ", b.cycles, b.wrongCount, b.shortfalls,
                      b.excesses);
    }
  }
  const TSummary s = Totals(run);
  text += Figures("", s.cycles, s.wrongCount, s.shortfalls, s.excesses);
  if (run.skippedBoundaries > 0) {
    text += "skipped boundaries: " + to_string(run.skippedBoundaries) + "\n";
  }
  // Only these two end reasons add a line; any other reason adds nothing.
  if (run.endReason == "signal") {
    text += "stopped early by a signal\n";
  } else if (run.endReason == "write error") {
    text += "stopped early by a write error\n";
  }
  return text;
}

std::string SummaryJson(const TRunRecord& run) {
  const TSummary s = Totals(run);
  std::string json = "{" + Counts(s.cycles, s.wrongCount, s.shortfalls, s.excesses) +
                     ",\"interrupted\":" + JsonBool(s.interrupted);
  // The top-level "board" key appears only with exactly one board; the "boards" array is always
  // written.
  if (run.boards.size() == 1) {
    json += ",\"board\":" + to_string(run.boards[0].index);
  }
  // The planned duration is truncated to whole seconds, so 2500 ms gives 2; an unplanned cycle
  // count or duration is written as null.
  json +=
      ",\"range\":" + to_string(run.rangeCode) + ",\"differential\":" + JsonBool(run.differential) +
      ",\"skipped_boundaries\":" + to_string(run.skippedBoundaries) +
      ",\"end_reason\":" + JsonString(run.endReason) +
      ",\"planned_cycles\":" + (run.plannedCycles ? to_string(*run.plannedCycles) : "null") +
      ",\"planned_duration_seconds\":" +
      (run.plannedDurationMs ? to_string(*run.plannedDurationMs / 1000) : "null") + ",\"boards\":[";
  for (size_t i = 0; i < run.boards.size(); ++i) {
    const TBoardRecord& b = run.boards[i];
    // A comma goes before every element except the first, which keeps the array valid JSON.
    json += std::string(i == 0 ? "" : ",") + "{\"board\":" + to_string(b.index) +
            ",\"name\":" + JsonString(b.name) + "," +
            Counts(b.cycles, b.wrongCount, b.shortfalls, b.excesses) + "}";
  }
  return json + "]}\n";
}

std::string ProgressText(const TRunRecord& soFar, const TOptions& o, int64_t elapsedNs) {
  // The cycle shown is the highest count among the boards, so boards at 5 and 7 cycles give "cycle
  // 7".
  int64_t rounds = 0;
  for (const TBoardRecord& b : soFar.boards) {
    rounds = std::max(rounds, b.cycles);
  }
  std::string text = "cycle " + to_string(rounds);
  if (o.cycles) {
    text += " of " + to_string(*o.cycles);
  }
  if (o.durationMs) {
    // Elapsed time is truncated to whole seconds, so 2.9e9 ns shows as 2 s.
    text += ", " + to_string(elapsedNs / NsPerSecond) + " s of " + to_string(*o.durationMs / 1000) +
            " s";
  }
  if (soFar.boards.size() > 1) {
    text += ", " + to_string(soFar.boards.size()) + " boards";
  }
  return text + ", " + to_string(Totals(soFar).wrongCount) + " wrong";
}

// A lost write outranks wrong counts, and wrong counts outrank a signal: a wrong count with SIGINT
// (2) gives 1, while a clean run stopped by SIGINT gives 130.
int ExitStatus(const TSummary& summary, int stopSignal, bool writeFailed) {
  if (writeFailed) {
    return WriteErrorStatus;
  }
  if (summary.wrongCount != 0) {
    return 1;
  }
  return stopSignal != 0 ? SignalStatusBase + stopSignal : 0;
}

}  // namespace cli

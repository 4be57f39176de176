#include "Report.h"

namespace cli {

namespace {

using std::to_string;

constexpr int64_t NsPerSecond = 1'000'000'000;

}  // namespace

std::string SummaryText(const TSummary& s) {
  std::string text = "cycles run: " + to_string(s.cycles) + "\n" +
                     "wrong count: " + to_string(s.wrongCount) + "\n" +
                     "shortfalls: " + to_string(s.shortfalls) + "\n" +
                     "excesses: " + to_string(s.excesses) + "\n";
  if (s.interrupted) {
    text += "stopped early by a signal\n";
  }
  return text;
}

std::string SummaryJson(const TSummary& s, const TOptions& o) {
  const auto boolean = [](bool b) { return b ? "true" : "false"; };
  return "{\"cycles\":" + to_string(s.cycles) + ",\"wrong_count\":" + to_string(s.wrongCount) +
         ",\"shortfalls\":" + to_string(s.shortfalls) + ",\"excesses\":" + to_string(s.excesses) +
         ",\"interrupted\":" + boolean(s.interrupted) + ",\"board\":" + to_string(o.board) +
         ",\"range\":" + to_string(o.rangeCode) + ",\"differential\":" + boolean(o.differential) +
         "}\n";
}

std::string ProgressText(const TSummary& s, const TOptions& o, int64_t elapsedNs) {
  std::string text = "cycle " + to_string(s.cycles);
  if (o.cycles) {
    text += " of " + to_string(*o.cycles);
  }
  if (o.durationMs) {
    text += ", " + to_string(elapsedNs / NsPerSecond) + " s of " + to_string(*o.durationMs / 1000) +
            " s";
  }
  return text + ", " + to_string(s.wrongCount) + " wrong";
}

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

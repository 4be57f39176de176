/*
 * Builds the run's event log as JSON objects, one per line, each ending in a newline. The log
 * holds a start event, per-cycle wrong and data events, summaries of wrong cycles, and an end
 * event with per-board counts, data checks and totals. The free functions format from the run
 * record and a cycle report alone. TWrongEvents keeps, per board position, how many full wrong and
 * data events it has written. Past the detail limit, wrong cycles fold into one open window of
 * SummarySeconds per board, whose wrong_summary line comes out when a later window starts, when
 * Due sees its time pass, or from Rest.
 */
#include "EventLog.h"

#include "Clock.h"
#include "DataChecks.h"
#include "Json.h"
#include "Report.h"

namespace cli {

namespace {

using std::to_string;

// Returns members without braces, shared by the end event's board objects.
std::string BoardCounts(const TBoardRecord& b) {
  return "\"cycles\":" + to_string(b.cycles) + ",\"wrong_count\":" + to_string(b.wrongCount) +
         ",\"shortfalls\":" + to_string(b.shortfalls) + ",\"excesses\":" + to_string(b.excesses);
}

}  // namespace

std::string StartEvent(const TRunRecord& run) {
  std::string json = "{\"type\":\"start\",\"time\":" + JsonString(run.startUtc) +
                     ",\"version\":" + JsonString(run.version) +
                     ",\"library\":" + JsonString(run.libraryPath) +
                     ",\"host\":" + JsonString(run.host) + ",\"boards\":[";
  for (size_t i = 0; i < run.boards.size(); ++i) {
    json += std::string(i == 0 ? "" : ",") + "{\"board\":" + to_string(run.boards[i].index) +
            ",\"name\":" + JsonString(run.boards[i].name) + "}";
  }
  // A missing plan writes null. The planned duration is in whole seconds, so 90500 ms becomes 90.
  return json + "],\"range\":" + to_string(run.rangeCode) +
         ",\"range_label\":" + JsonString(run.rangeLabel) +
         ",\"differential\":" + JsonBool(run.differential) +
         ",\"interval_ms\":" + to_string(run.intervalMs) +
         ",\"planned_cycles\":" + (run.plannedCycles ? to_string(*run.plannedCycles) : "null") +
         ",\"planned_duration_seconds\":" +
         (run.plannedDurationMs ? to_string(*run.plannedDurationMs / 1000) : "null") + "}\n";
}

// Carries every FIFO word read, as unsigned decimals, and every log line of the cycle, so one
// wrong cycle can be read back in full.
std::string WrongEvent(const TRunRecord& run, const TCycleReport& cycle) {
  std::string json = "{\"type\":\"wrong\",\"time\":" + JsonString(UtcText(cycle.startUtcNs)) +
                     ",\"seconds\":" + JsonSeconds(cycle.secondsSinceStart) +
                     ",\"board\":" + to_string(run.boards[cycle.position].index) +
                     ",\"cycle\":" + to_string(cycle.cycle) +
                     ",\"count\":" + to_string(cycle.outcome.count) +
                     ",\"expected\":" + to_string(cycle.outcome.expected) + ",\"words\":[";
  for (size_t i = 0; i < cycle.words.size(); ++i) {
    json += (i == 0 ? "" : ",") + to_string(cycle.words[i]);
  }
  json += "],\"lines\":[";
  for (size_t i = 0; i < cycle.lines.size(); ++i) {
    json += (i == 0 ? "" : ",") + JsonString(cycle.lines[i]);
  }
  return json + "]}\n";
}

std::string DataEvent(const TRunRecord& run, const TCycleReport& cycle) {
  const TBoardRecord& board = run.boards[cycle.position];
  const auto commanded = static_cast<uint32_t>(board.data.rangeCode);
  const bool right = cycle.outcome.CountIsRight();
  std::string words;
  std::string channels;
  const size_t readout = ReadoutWords(cycle.outcome.count, cycle.words.size());
  // Lists only words within the readout whose range bits differ from the commanded code. Words and
  // channels stay parallel arrays of equal length.
  for (size_t i = 0; i < readout; ++i) {
    if (((cycle.words[i] >> 16) & 7) == commanded) {
      continue;
    }
    words += (words.empty() ? "" : ",") + to_string(cycle.words[i]);
    // A wrong-count cycle's words have no channel.
    channels += (channels.empty() ? "" : ",") + (right ? to_string(i) : std::string("null"));
  }
  return "{\"type\":\"data\",\"time\":" + JsonString(UtcText(cycle.startUtcNs)) +
         ",\"seconds\":" + JsonSeconds(cycle.secondsSinceStart) +
         ",\"board\":" + to_string(board.index) + ",\"cycle\":" + to_string(cycle.cycle) +
         ",\"range\":" + to_string(commanded) +
         ",\"range_errors\":" + to_string(cycle.rangeErrors) + ",\"words\":[" + words +
         "],\"channels\":[" + channels + "]}\n";
}

// Totals come from Totals over the whole run, while each board's object splices in DataJson's
// members.
std::string EndEvent(const TRunRecord& run) {
  const TSummary s = Totals(run);
  std::string json = "{\"type\":\"end\",\"time\":" + JsonString(run.endUtc) +
                     ",\"duration_seconds\":" + JsonSeconds(run.durationSeconds) +
                     ",\"reason\":" + JsonString(run.endReason) +
                     ",\"skipped_boundaries\":" + to_string(run.skippedBoundaries) +
                     ",\"boards\":[";
  for (size_t i = 0; i < run.boards.size(); ++i) {
    const TBoardRecord& b = run.boards[i];
    json += std::string(i == 0 ? "" : ",") + "{\"board\":" + to_string(b.index) +
            ",\"name\":" + JsonString(b.name) + "," + BoardCounts(b) +
            ",\"seconds\":" + JsonSeconds(b.seconds) + "," + DataJson(b) + "}";
  }
  return json + "],\"totals\":{\"cycles\":" + to_string(s.cycles) +
         ",\"wrong_count\":" + to_string(s.wrongCount) +
         ",\"shortfalls\":" + to_string(s.shortfalls) + ",\"excesses\":" + to_string(s.excesses) +
         "}}\n";
}

// Keeps one TBoard per board position; a detail of 0 gives every wrong and data cycle a full
// event.
TWrongEvents::TWrongEvents(size_t boards, int64_t detail) : detail_(detail), boards_(boards) {}

// Positions outside the boards given to the constructor produce nothing. A board's first detail
// wrong cycles each get a full event. After that they are counted into the window numbered by the
// cycle's whole seconds since the start divided by SummarySeconds. The returned text is then
// either the summary of a window this cycle closed, or empty.
std::string TWrongEvents::Wrong(const TRunRecord& run, const TCycleReport& cycle) {
  if (cycle.position >= boards_.size()) {
    return {};
  }
  TBoard& board = boards_[cycle.position];
  if (detail_ == 0 || board.whole < detail_) {
    ++board.whole;
    return WrongEvent(run, cycle);
  }
  const auto minute = static_cast<int64_t>(cycle.secondsSinceStart) / SummarySeconds;
  std::string lines;
  // A cycle in a new window closes the board's open one first, so each summary line comes before
  // the window that follows it.
  if (board.open.minute >= 0 && board.open.minute != minute) {
    lines = Close(run, cycle.position);
  }
  TMinute& open = board.open;
  // A negative window index marks no open window; open_ counts the boards that have one, so Due
  // and Rest can stop early.
  if (open.minute < 0) {
    open = TMinute{minute, cycle.startUtcNs, 0, 0, 0, cycle.cycle, cycle.cycle};
    ++open_;
  }
  ++open.wrong;
  // A count equal to expected would not be a wrong cycle, so anything not short is counted as an
  // excess.
  ++(cycle.outcome.count < cycle.outcome.expected ? open.shortfalls : open.excesses);
  open.lastCycle = cycle.cycle;
  return lines;
}

// Writes only cycles with range errors. They count against the same detail limit as wrong events,
// but separately; past the limit they leave no trace in the log.
std::string TWrongEvents::Data(const TRunRecord& run, const TCycleReport& cycle) {
  if (cycle.position >= boards_.size() || cycle.rangeErrors == 0) {
    return {};
  }
  TBoard& board = boards_[cycle.position];
  if (detail_ != 0 && board.data >= detail_) {
    return {};
  }
  ++board.data;
  return DataEvent(run, cycle);
}

// Closes every window that lies wholly before the one holding seconds. Window k covers seconds k *
// SummarySeconds up to (k + 1) * SummarySeconds, so a window that is still current stays open.
std::string TWrongEvents::Due(const TRunRecord& run, double seconds) {
  std::string lines;
  if (open_ == 0) {
    return lines;
  }
  const auto minute = static_cast<int64_t>(seconds) / SummarySeconds;
  for (size_t position = 0; position < boards_.size(); ++position) {
    const int64_t open = boards_[position].open.minute;
    if (open >= 0 && open < minute) {
      lines += Close(run, position);
    }
  }
  return lines;
}

// Closes every remaining window in board order, whatever the time.
std::string TWrongEvents::Rest(const TRunRecord& run) {
  std::string lines;
  for (size_t position = 0; position < boards_.size() && open_ > 0; ++position) {
    if (boards_[position].open.minute >= 0) {
      lines += Close(run, position);
    }
  }
  return lines;
}

// The summary's time is the UTC start of the window's first cycle, and a position outside
// run.boards writes board 0. Resetting to TMinute{} and decrementing open_ ends the window.
std::string TWrongEvents::Close(const TRunRecord& run, size_t position) {
  TMinute& m = boards_[position].open;
  const int32_t index = position < run.boards.size() ? run.boards[position].index : 0;
  const std::string json =
      "{\"type\":\"wrong_summary\",\"time\":" + JsonString(UtcText(m.utcNs)) +
      ",\"board\":" + to_string(index) +
      ",\"from_seconds\":" + to_string(m.minute * SummarySeconds) +
      ",\"to_seconds\":" + to_string((m.minute + 1) * SummarySeconds) +
      ",\"wrong_count\":" + to_string(m.wrong) + ",\"shortfalls\":" + to_string(m.shortfalls) +
      ",\"excesses\":" + to_string(m.excesses) + ",\"first_cycle\":" + to_string(m.firstCycle) +
      ",\"last_cycle\":" + to_string(m.lastCycle) + "}\n";
  m = TMinute{};
  --open_;
  return json;
}

}  // namespace cli

/*
 * Formats the objects of the JSON Lines event log from the run record and each cycle's report. The
 * free functions each build one object from the record as it stands. TWrongEvents keeps per-board
 * counters and at most one open minute per board. Wrong, Data and Due must therefore see each
 * board's cycles in time order, and Rest must run once at the end so that no open minute is left
 * unwritten. Fields tied to a station or to --fault-replays disappear entirely when those are off.
 */
#include "EventLog.h"

#include <fmt/core.h>

#include <iterator>
#include <optional>

#include "BoardIdentity.h"
#include "Clock.h"
#include "DataChecks.h"
#include "Decimal.h"
#include "Joined.h"
#include "Markup.h"
#include "Report.h"

namespace cli {

namespace {

// ',"replay":"<path>"' or ',"replay":null' with --fault-replays; nothing without.
std::string ReplayField(const TRunRecord& run, const TCycleReport& cycle) {
  if (run.faultReplaysDir.empty()) {
    return {};
  }
  const TReplayFiles& files = run.boards[cycle.position].replays;
  // A replay belongs to this cycle only when the board's newest file was written for this cycle
  // number; a fault that got no file gives null.
  const bool written = !files.paths.empty() && files.lastCycle == cycle.cycle;
  return fmt::format(R"(,"replay":{})", written ? common::JsonString(files.paths.back()) : "null");
}

}  // namespace

std::string StartEvent(const TRunRecord& run) {
  std::string boards;
  // Every board object after the first gets a leading comma, which yields an array body with no
  // trailing comma.
  for (const TBoardRecord& board : run.boards) {
    fmt::format_to(std::back_inserter(boards), R"({}{{"board":{},"name":{}{}}})",
                   boards.empty() ? "" : ",", board.index, common::JsonString(board.name),
                   IdentityJson(run, board));
  }
  // StationJson brings its own leading comma, so it follows the host directly; planned cycles and
  // seconds become null when absent.
  return fmt::format(
      R"({{"type":"start","time":{},"version":{},"library":{},"library_kind":{},"host":{}{},)"
      R"("boards":[{}],)"
      R"("range":{},"range_label":{},"differential":{},"interval_ms":{},)"
      R"("planned_cycles":{},"planned_duration_seconds":{}}})"
      "\n",
      common::JsonString(run.startUtc), common::JsonString(run.version),
      common::JsonString(run.libraryPath), common::JsonString(LibraryKindText(run)),
      common::JsonString(run.host), StationJson(run), boards, run.rangeCode,
      common::JsonString(run.rangeLabel), common::JsonBool(run.differential), run.intervalMs,
      common::JsonNumberOrNull(run.plannedCycles), common::JsonNumberOrNull(PlannedSeconds(run)));
}

std::string WrongEvent(const TRunRecord& run, const TCycleReport& cycle) {
  std::vector<std::string> lines;
  lines.reserve(cycle.lines.size());
  // Each text line is JSON-quoted on its own before joining, while the words are numbers and are
  // joined as they are.
  for (const std::string& line : cycle.lines) {
    lines.push_back(common::JsonString(line));
  }
  return fmt::format(
      R"({{"type":"wrong","time":{},"seconds":{},"board":{},"cycle":{},"count":{},)"
      R"("expected":{},"words":[{}],"lines":[{}]{}}})"
      "\n",
      common::JsonString(UtcText(cycle.startUtcNs)), common::FixedSeconds(cycle.secondsSinceStart),
      run.boards[cycle.position].index, cycle.cycle, cycle.outcome.count, cycle.outcome.expected,
      common::Joined(cycle.words, ","), common::Joined(lines, ","), ReplayField(run, cycle));
}

std::string DataEvent(const TRunRecord& run, const TCycleReport& cycle) {
  const TBoardRecord& board = run.boards[cycle.position];
  const auto commanded = static_cast<uint32_t>(board.data.rangeCode);
  const bool right = cycle.outcome.CountIsRight();
  std::vector<uint32_t> words;
  std::vector<std::string> channels;
  const size_t readout = ReadoutWords(cycle.outcome.count, cycle.words.size());
  for (size_t i = 0; i < readout; ++i) {
    // Bits 16 to 18 of a word hold its range code, and words under the commanded code are skipped,
    // so only range errors are listed. For example, with code 3 commanded, word 0x00050000 carries
    // code 5 and is kept.
    if (((cycle.words[i] >> 16) & 7) == commanded) {
      continue;
    }
    words.push_back(cycle.words[i]);
    // A wrong-count cycle's words have no channel.
    channels.push_back(right ? fmt::format("{}", i) : "null");
  }
  return fmt::format(R"({{"type":"data","time":{},"seconds":{},"board":{},"cycle":{},"range":{},)"
                     R"("range_errors":{},"words":[{}],"channels":[{}]{}}})"
                     "\n",
                     common::JsonString(UtcText(cycle.startUtcNs)),
                     common::FixedSeconds(cycle.secondsSinceStart), board.index, cycle.cycle,
                     commanded, cycle.rangeErrors, common::Joined(words, ","),
                     common::Joined(channels, ","), ReplayField(run, cycle));
}

std::string EndEvent(const TRunRecord& run) {
  // The totals object applies CountsJson to the summed run; the replay totals are appended only
  // with --fault-replays.
  const TSummary s = Totals(run);
  std::string boards;
  for (const TBoardRecord& b : run.boards) {
    fmt::format_to(
        std::back_inserter(boards), R"({}{{"board":{},"name":{}{},{},{},"seconds":{},{}{}}})",
        boards.empty() ? "" : ",", b.index, common::JsonString(b.name), IdentityJson(run, b),
        VerdictJson(run, b), CountsJson(b), common::FixedSeconds(b.seconds), DataJson(b),
        run.faultReplaysDir.empty() ? "" : "," + FaultReplaysJson(b.replays));
  }
  const std::string replays =
      run.faultReplaysDir.empty() ? "" : "," + FaultReplaysJson(FaultReplayTotals(run), false);
  return fmt::format(
      R"({{"type":"end","time":{},"duration_seconds":{},"reason":{},"skipped_boundaries":{}{},)"
      R"("boards":[{}],"totals":{{{}{}}}}})"
      "\n",
      common::JsonString(run.endUtc), common::FixedSeconds(run.durationSeconds),
      common::JsonString(EndReasonWord(run.endReason)), run.skippedBoundaries, StationJson(run),
      boards, CountsJson(s), replays);
}

TWrongEvents::TWrongEvents(size_t boards, int64_t detail) : detail_(detail), boards_(boards) {}

std::string TWrongEvents::Wrong(const TRunRecord& run, const TCycleReport& cycle) {
  // A position beyond the boards given to the constructor yields nothing instead of indexing out
  // of range.
  if (cycle.position >= boards_.size()) {
    return {};
  }
  TBoard& board = boards_[cycle.position];
  // A detail of 0 writes every wrong cycle whole. With a detail of 3, the board's first three
  // wrong cycles are written whole and the fourth goes into a minute summary.
  if (detail_ == 0 || board.whole < detail_) {
    ++board.whole;
    return WrongEvent(run, cycle);
  }
  // The minute comes from whole seconds: 125.7 s gives 125 / 60 = 2, the minute covering 120 to
  // 180 s.
  const auto minute = static_cast<int64_t>(cycle.secondsSinceStart) / SummarySeconds;
  std::string lines;
  // A wrong cycle in a later minute first closes the board's earlier minute, and that summary is
  // returned in place of this cycle's object.
  if (board.open.minute >= 0 && board.open.minute != minute) {
    lines = Close(run, cycle.position);
  }
  TMinute& open = board.open;
  if (open.minute < 0) {
    // The first and last cycle both start as this one; open_ rises so that Due can return at once
    // when no board has a minute open.
    open = TMinute{minute, cycle.startUtcNs, 0, 0, 0, cycle.cycle, cycle.cycle};
    ++open_;
  }
  ++open.wrong;
  // A count below the expected one is a shortfall; any other count is an excess.
  ++(cycle.outcome.count < cycle.outcome.expected ? open.shortfalls : open.excesses);
  open.lastCycle = cycle.cycle;
  return lines;
}

std::string TWrongEvents::Data(const TRunRecord& run, const TCycleReport& cycle) {
  // Cycles without range errors produce no object. The data counter is kept apart from the
  // whole-cycle counter, and excess data cycles get no summary.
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

std::string TWrongEvents::Due(const TRunRecord& run, double seconds) {
  std::string lines;
  if (open_ == 0) {
    return lines;
  }
  // Only minutes strictly before the current one close, because the current minute may still
  // receive wrong cycles. At 60.0 s the minute is 1, so an open minute 0 is written.
  const auto minute = static_cast<int64_t>(seconds) / SummarySeconds;
  for (size_t position = 0; position < boards_.size(); ++position) {
    const int64_t open = boards_[position].open.minute;
    if (open >= 0 && open < minute) {
      lines += Close(run, position);
    }
  }
  return lines;
}

std::string TWrongEvents::Rest(const TRunRecord& run) {
  std::string lines;
  // The loop stops early once open_ reaches zero.
  for (size_t position = 0; position < boards_.size() && open_ > 0; ++position) {
    if (boards_[position].open.minute >= 0) {
      lines += Close(run, position);
    }
  }
  return lines;
}

std::string TWrongEvents::Close(const TRunRecord& run, size_t position) {
  TMinute& m = boards_[position].open;
  // A position beyond the run's boards is written as board 0.
  const int32_t index = position < run.boards.size() ? run.boards[position].index : 0;
  const std::string json = fmt::format(
      R"({{"type":"wrong_summary","time":{},"board":{},"from_seconds":{},"to_seconds":{},)"
      R"("wrong_count":{},"shortfalls":{},"excesses":{},"first_cycle":{},"last_cycle":{}}})"
      "\n",
      common::JsonString(UtcText(m.utcNs)), index, m.minute * SummarySeconds,
      (m.minute + 1) * SummarySeconds, m.wrong, m.shortfalls, m.excesses, m.firstCycle,
      m.lastCycle);
  // The reset puts minute back to -1, which marks no minute open, and zeroes the counters for the
  // board's next minute.
  m = TMinute{};
  --open_;
  return json;
}

}  // namespace cli

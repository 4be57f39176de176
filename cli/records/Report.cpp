/*
 * Turns a run record into the text and JSON summaries, the one-line progress report and the
 * process exit status. Each board's verdict comes from BoardResult. CountBoards, Totals and
 * BoardVerdict are all derived from it, so the summary text, the JSON and the exit status judge a
 * board the same way. SummaryText writes in a fixed order: per-board figures only when there are
 * several boards, then the totals, notes and end reason, one verdict line per board, and the run
 * verdict last. The JSON helpers return key-value fragments without outer braces, which
 * SummaryJson splices into one object.
 */
#include "Report.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "BoardIdentity.h"
#include "BoardResult.h"
#include "Clock.h"
#include "DataChecks.h"
#include "Joined.h"
#include "Markup.h"

namespace cli {

namespace {

using std::to_string;

// Four lines, each carrying the prefix, so per-board and total figures share one layout.
std::string Figures(const std::string& prefix, int64_t cycles, int64_t wrong, int64_t shortfalls,
                    int64_t excesses) {
  return prefix + "cycles run: " + to_string(cycles) + "\n" + prefix +
         "wrong count: " + to_string(wrong) + "\n" + prefix +
         "shortfalls: " + to_string(shortfalls) + "\n" + prefix +
         "excesses: " + to_string(excesses) + "\n";
}

// 1 and 50 give "1 wrong cycle of 50"; 0 takes the plural.
std::string WrongCycles(int64_t wrong, int64_t cycles) {
  return to_string(wrong) + (wrong == 1 ? " wrong cycle of " : " wrong cycles of ") +
         to_string(cycles);
}

std::string Boards(size_t n) {
  return to_string(n) + (n == 1 ? " board" : " boards");
}

// h:mm:ss, hours unbounded.
std::string Clock(int64_t seconds) {
  // A negative time, such as time left once a run has passed its planned duration, shows as
  // 0:00:00; 3725 seconds gives 1:02:05.
  seconds = std::max<int64_t>(seconds, 0);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// runNoted: the summary says once that no board's still bits were judged.
std::string FaultLines(const std::string& prefix, const TBoardRecord& board, bool runNoted) {
  std::string text;
  for (const std::string& message : DataFaultMessages(board)) {
    text += prefix + "data fault: " + message + "\n";
  }
  for (const std::string& message : WarningMessages(board)) {
    text += prefix + "warning: " + message + "\n";
  }
  for (const std::string& note : DataNotes(board)) {
    text += prefix + "note: " + note + "\n";
  }
  // The not-judged note is left out of a board's lines when the summary states it once for the
  // whole run.
  if (const std::string note = NotJudgedNote(board); !note.empty() && !runNoted) {
    text += prefix + "note: " + note + "\n";
  }
  return text;
}

// "fault replays: 3 written, 12 not kept", with the lost ones when any.
std::string ReplayLine(const std::string& prefix, const TReplayFiles& files) {
  std::string line =
      fmt::format("{}fault replays: {} written, {} not kept", prefix, files.written, files.notKept);
  if (files.lost > 0) {
    fmt::format_to(std::back_inserter(line), ", {} lost", files.lost);
  }
  return line + "\n";
}

}  // namespace

std::string FaultReplaysJson(const TReplayFiles& files, bool withPaths) {
  // The raw string's doubled braces leave the object open, so the file list can be added before
  // the closing brace is appended.
  std::string json = fmt::format(R"("fault_replays":{{"written":{},"not_kept":{},"lost":{})",
                                 files.written, files.notKept, files.lost);
  if (withPaths) {
    std::vector<std::string> paths;
    for (const std::string& path : files.paths) {
      paths.push_back(common::JsonString(path));
    }
    fmt::format_to(std::back_inserter(json), R"(,"files":[{}])", common::Joined(paths, ","));
  }
  return json + "}";
}

TReplayFiles FaultReplayTotals(const TRunRecord& run) {
  TReplayFiles total;
  for (const TBoardRecord& b : run.boards) {
    total.written += b.replays.written;
    total.notKept += b.replays.notKept;
    total.lost += b.replays.lost;
  }
  return total;
}

std::string CountsJson(const TSummary& s) {
  return fmt::format(R"("cycles":{},"wrong_count":{},"shortfalls":{},"excesses":{})", s.cycles,
                     s.wrongCount, s.shortfalls, s.excesses);
}

std::string CountsJson(const TBoardRecord& board) {
  // A board's counts go through the same formatter as the totals, so their keys match.
  return CountsJson(TSummary{.cycles = board.cycles,
                             .wrongCount = board.wrongCount,
                             .shortfalls = board.shortfalls,
                             .excesses = board.excesses});
}

TSummary Totals(const TRunRecord& run) {
  TSummary summary;
  for (const TBoardRecord& board : run.boards) {
    summary.cycles += board.cycles;
    summary.wrongCount += board.wrongCount;
    summary.shortfalls += board.shortfalls;
    summary.excesses += board.excesses;
    const TBoardResult result = BoardResult(run, board);
    // A board that could not be tested fails the run's status as a failed one does.
    summary.failedBoards +=
        result.verdict == TVerdict::Fail || (result.verdict == TVerdict::Untested && board.error)
            ? 1
            : 0;
  }
  // Only a signal sets interrupted; a write error does not.
  summary.interrupted = run.endReason == TEndReason::Signal;
  return summary;
}

std::string VerdictJson(const TRunRecord& run, const TBoardRecord& board) {
  const TBoardResult result = BoardResult(run, board);
  const std::string_view reason = ReasonWord(result.reason);
  // The reason is JSON null when the verdict has no reason word.
  return fmt::format(R"("verdict":"{}","reason":{})", Words(result.verdict).word,
                     reason.empty() ? std::string("null") : common::JsonString(reason));
}

std::string BoardVerdict(const TRunRecord& run, const TBoardRecord& board) {
  const TBoardResult result = BoardResult(run, board);
  // The name goes in as a JSON string, so the text line shows it quoted and escaped.
  const std::string head = "board " + to_string(board.index) + " " +
                           common::JsonString(board.name) + SerialText(board) + ": " +
                           std::string(Words(result.verdict).word) + " (";
  std::string warnings;
  for (const std::string& message : WarningMessages(board)) {
    warnings += "; " + message;
  }
  switch (result.verdict) {
    case TVerdict::Untested:
      return head + (board.error ? common::JsonString(*board.error) : std::string("no cycles")) +
             ")";
    case TVerdict::Fail: {
      // The data faults after the counts: "FAIL (0 wrong cycles of 50; range, stuck bits)".
      std::string faults;
      for (const std::string& kind : FaultKinds(board)) {
        // count is skipped because the wrong-cycle figure already states it; the first kind joins
        // with "; " and later ones with ", ".
        if (kind != "count") {
          faults += (faults.empty() ? "; " : ", ") + kind;
        }
      }
      return head + WrongCycles(board.wrongCount, board.cycles) + faults + ")";
    }
    case TVerdict::Stopped:
      // Stopped and Warn add their warnings after the count, while Pass, below, shows none.
      return head + WrongCycles(0, board.cycles) + ", right so far" + warnings + ")";
    case TVerdict::Warn:
      return head + WrongCycles(0, board.cycles) + warnings + ")";
    case TVerdict::Pass:
      break;
  }
  return head + WrongCycles(0, board.cycles) + ")";
}

TBoardCounts CountBoards(const TRunRecord& run) {
  TBoardCounts counts;
  counts.boards = run.boards.size();
  for (const TBoardRecord& b : run.boards) {
    const TBoardResult result = BoardResult(run, b);
    counts.failed += result.verdict == TVerdict::Fail ? 1 : 0;
    counts.untested += result.verdict == TVerdict::Untested ? 1 : 0;
    // A board stopped right so far keeps its warnings in the counts.
    counts.warned += (result.verdict == TVerdict::Warn || result.verdict == TVerdict::Stopped) &&
                             !result.warnings.empty()
                         ? 1
                         : 0;
  }
  return counts;
}

std::string RunCounts(const TRunRecord& run, const std::string& failedKinds) {
  const TBoardCounts c = CountBoards(run);
  const std::string of = " of " + Boards(c.boards);
  const std::string warned = c.warned > 0 ? ", " + to_string(c.warned) + " with warnings" : "";
  const std::string untested = c.untested > 0 ? ", " + to_string(c.untested) + " not tested" : "";
  const bool stopped = Stopped(run.endReason);
  if (c.failed > 0) {
    // Boards neither failed nor untested, named only when the run stopped; 5 boards with 1 failed,
    // 1 untested and a stop give "1 of 5 boards failed, 1 not tested, 3 stopped right so far".
    const size_t rightSoFar = c.boards - c.failed - c.untested;
    return to_string(c.failed) + of + " failed" + failedKinds + warned + untested +
           (stopped && rightSoFar > 0 ? ", " + to_string(rightSoFar) + " stopped right so far"
                                      : "");
  }
  if (stopped) {
    // Without failures, a stopped run counts untested boards out of the figure and does not name
    // them.
    return to_string(c.boards - c.untested) + of + " right so far" + warned;
  }
  if (c.untested > 0) {
    return to_string(c.untested) + of + " not tested" + warned;
  }
  // 3 boards with none warned give "3 of 3 boards".
  return to_string(c.boards) + of + warned;
}

std::string RunVerdict(const TRunRecord& run, bool outputLost, const std::string& failedKinds) {
  const TBoardCounts c = CountBoards(run);
  // In the order the exit status weighs them.
  if (outputLost || run.endReason == TEndReason::WriteError) {
    return "NO VERDICT: output was lost";
  }
  // A failure outranks a signal, so a stopped run with a failed board still reads FAIL.
  if (c.failed > 0) {
    return "FAIL: " + RunCounts(run, failedKinds);
  }
  if (run.endReason == TEndReason::Signal) {
    return "NO VERDICT: stopped early, " + RunCounts(run, failedKinds);
  }
  // Checked after the signal, so a signalled run with no boards reads as stopped early.
  if (c.boards == 0) {
    return "NO VERDICT: no boards";
  }
  if (c.untested > 0) {
    return "NO VERDICT: " + RunCounts(run, failedKinds);
  }
  return "PASS: " + RunCounts(run, failedKinds);
}

std::string SummaryText(const TRunRecord& run, bool outputLost) {
  std::string text = "board library: " + run.libraryPath + " (" + LibraryKindText(run) + ")\n";
  // True only when there are boards and every one is still unjudged; then one run-wide note
  // replaces the per-board ones.
  const bool unjudged =
      !run.boards.empty() && std::all_of(run.boards.begin(), run.boards.end(), StillUnjudged);
  // A single board gets no per-board block; its fault lines follow the totals instead.
  if (run.boards.size() > 1) {
    for (const TBoardRecord& b : run.boards) {
      text += Figures("board " + to_string(b.index) + ": ", b.cycles, b.wrongCount, b.shortfalls,
                      b.excesses);
      text += FaultLines("board " + to_string(b.index) + ": ", b, unjudged);
      if (!run.faultReplaysDir.empty()) {
        text += ReplayLine("board " + to_string(b.index) + ": ", b.replays);
      }
    }
  }
  const TSummary s = Totals(run);
  text += Figures("", s.cycles, s.wrongCount, s.shortfalls, s.excesses);
  if (run.boards.size() == 1) {
    text += FaultLines("", run.boards[0], unjudged);
  }
  if (!run.faultReplaysDir.empty()) {
    text += ReplayLine("", FaultReplayTotals(run));
  }
  if (run.skippedBoundaries > 0) {
    text += "skipped boundaries: " + to_string(run.skippedBoundaries) + "\n";
  }
  if (run.unprintedCycles > 0) {
    text += "wrong cycles not printed: " + to_string(run.unprintedCycles) + "\n";
  }
  if (unjudged) {
    // The threshold shown is the first board's minCycles.
    text += "note: the still-bits check was not applied: fewer than " +
            to_string(run.boards[0].data.minCycles) + " right-count cycles\n";
  }
  if (run.endReason == TEndReason::Signal) {
    text += "stopped early by a signal\n";
  } else if (run.endReason == TEndReason::WriteError) {
    text += "stopped early by a write error\n";
  }
  if (run.historyNote) {
    text += *run.historyNote + "\n";
  }
  for (const TBoardRecord& b : run.boards) {
    text += BoardVerdict(run, b) + "\n";
  }
  return text + RunVerdict(run, outputLost) + "\n";
}

std::string SummaryJson(const TRunRecord& run) {
  const TSummary s = Totals(run);
  // The top-level board key appears only in a single-board run.
  const std::string board =
      run.boards.size() == 1 ? fmt::format(R"(,"board":{})", run.boards[0].index) : "";
  std::string boards;
  for (const TBoardRecord& b : run.boards) {
    // A comma precedes each element after the first, and fault_replays appears only when a replay
    // directory was set.
    fmt::format_to(std::back_inserter(boards), R"({}{{"board":{},"name":{}{},{},{},{}{}}})",
                   boards.empty() ? "" : ",", b.index, common::JsonString(b.name),
                   IdentityJson(run, b), VerdictJson(run, b), CountsJson(b), DataJson(b),
                   run.faultReplaysDir.empty() ? "" : "," + FaultReplaysJson(b.replays));
  }
  // history_note appears only when the run has one, and an empty library target is written as
  // null.
  return fmt::format(
      R"({{{},"interrupted":{}{}{},"range":{},"differential":{},)"
      R"("skipped_boundaries":{},"end_reason":{},"planned_cycles":{},)"
      R"("planned_duration_seconds":{}{},"library":{},"library_kind":{},)"
      R"("library_target":{},"unprinted_cycles":{},"boards":[{}]}})"
      "\n",
      CountsJson(s), common::JsonBool(s.interrupted), board, StationJson(run), run.rangeCode,
      common::JsonBool(run.differential), run.skippedBoundaries,
      common::JsonString(EndReasonWord(run.endReason)), common::JsonNumberOrNull(run.plannedCycles),
      common::JsonNumberOrNull(PlannedSeconds(run)),
      run.historyNote ? R"(,"history_note":)" + common::JsonString(*run.historyNote) : "",
      common::JsonString(run.libraryPath), common::JsonString(run.libraryKind),
      run.libraryTarget.empty() ? std::string("null") : common::JsonString(run.libraryTarget),
      run.unprintedCycles, boards);
}

std::string ProgressText(const TRunRecord& soFar, const TOptions& o, int64_t elapsedNs) {
  // The cycle shown is the highest cycle count any board has reached.
  int64_t rounds = 0;
  for (const TBoardRecord& b : soFar.boards) {
    rounds = std::max(rounds, b.cycles);
  }
  std::string text = "cycle " + to_string(rounds);
  if (o.cycles) {
    text += " of " + to_string(*o.cycles);
  }
  const int64_t elapsed = elapsedNs / NsPerSecond;
  text += ", " + Clock(elapsed) + " elapsed";
  if (o.durationMs) {
    // Time left clamps at 0:00:00 in Clock once elapsed passes the plan; 90000 ms planned with 30
    // s elapsed gives 0:01:00 left.
    text += ", " + Clock(*o.durationMs / 1000 - elapsed) + " left";
  }
  if (soFar.boards.size() > 1) {
    text += ", " + to_string(soFar.boards.size()) + " boards";
  }
  return text + ", " + to_string(Totals(soFar).wrongCount) + " wrong";
}

int ExitStatus(const TSummary& summary, int stopSignal, bool writeFailed) {
  // A write failure outranks wrong counts, and any wrong cycle or failed board outranks a signal;
  // a signal alone with no failures gives SignalStatusBase plus the signal number.
  if (writeFailed) {
    return WriteErrorStatus;
  }
  if (summary.wrongCount != 0 || summary.failedBoards != 0) {
    return 1;
  }
  return stopSignal != 0 ? SignalStatusBase + stopSignal : 0;
}

}  // namespace cli

// The summary at the end of a run, as text or as JSON, the progress line and
// the exit status.
#pragma once

#include <cstdint>
#include <string>

#include "Options.h"
#include "RunRecord.h"

namespace cli {

inline constexpr int UsageStatus = 2;       // bad options, boards or files; no board touched
inline constexpr int WriteErrorStatus = 3;  // output was lost: never a verdict
inline constexpr int SignalStatusBase = 128;

// The totals over every board.
struct TSummary {
  int64_t cycles = 0;
  int64_t wrongCount = 0;
  int64_t shortfalls = 0;    // count < expected
  int64_t excesses = 0;      // count > expected
  bool interrupted = false;  // a signal ended the run
  int64_t failedBoards = 0;  // BoardFailed: a wrong count, a data fault, no answer

  bool operator==(const TSummary&) const = default;
};

TSummary Totals(const TRunRecord& run);

// `"cycles":N,"wrong_count":N,"shortfalls":N,"excesses":N`, the counts as
// every JSON record writes them.
std::string CountsJson(const TSummary& summary);
std::string CountsJson(const TBoardRecord& board);

// `"fault_replays":{"written":N,"not_kept":N,"lost":N,"files":[...]}`, for
// the end event and the summary; the totals without the files.
std::string FaultReplaysJson(const TReplayFiles& files, bool withPaths = true);
TReplayFiles FaultReplayTotals(const TRunRecord& run);

// One "name: value" line per figure, each ending in a newline. With one
// board the totals alone; with several, each board's figures first, every
// line starting "board N: ". Then one verdict line per board and one for the
// run, last. outputLost: a record's write failed after the run (the event
// log's end, the final report, the JUnit file), so the run gets no verdict.
std::string SummaryText(const TRunRecord& run, bool outputLost = false);

// `board 2 "Rack A slot 3": FAIL (14 wrong cycles of 120)`: the board's
// result (BoardResult.h) with its counts and kinds. The name is quoted and
// escaped as in JSON, so the line stays one line whatever the library
// returned.
std::string BoardVerdict(const TRunRecord& run, const TBoardRecord& board);

// `"verdict":"FAIL","reason":"no answer"`, the board's result as every JSON
// record writes it; the reason is null for PASS and WARN.
std::string VerdictJson(const TRunRecord& run, const TBoardRecord& board);

// The boards by verdict, as the run line and the report's banner count them.
struct TBoardCounts {
  size_t boards = 0;
  size_t failed = 0;    // FAIL
  size_t warned = 0;    // WARN, or STOPPED with warnings
  size_t untested = 0;  // UNTESTED
};

TBoardCounts CountBoards(const TRunRecord& run);

// `PASS: 4 of 4 boards`, `PASS: 8 of 8 boards, 2 with warnings`, `FAIL: 1
// of 4 boards failed`, or `NO VERDICT: ...` for a run whose output was lost,
// that a signal stopped, or with a board that ran no cycle; in the order
// ExitStatus weighs them. A stopped run with failed boards says how many
// were right so far. failedKinds, when given, follows "failed" (the
// report's " (count, range)"). The one text of the counts in every record.
std::string RunVerdict(const TRunRecord& run, bool outputLost = false,
                       const std::string& failedKinds = "");

// The counts of RunVerdict without its head word: "1 of 2 boards failed, 1
// stopped right so far", "4 of 4 boards right so far", "8 of 8 boards, 2
// with warnings".
std::string RunCounts(const TRunRecord& run, const std::string& failedKinds = "");

// One JSON object on one line, with the newline.
std::string SummaryJson(const TRunRecord& run);

// The progress line's text, without a line end.
std::string ProgressText(const TRunRecord& soFar, const TOptions& options, int64_t elapsedNs);

// WriteErrorStatus when output could not be written; otherwise 1 when any
// count was wrong or a board failed a data check, 128 + the signal when one
// ended the run, 0 when neither.
int ExitStatus(const TSummary& summary, int stopSignal, bool writeFailed);

}  // namespace cli

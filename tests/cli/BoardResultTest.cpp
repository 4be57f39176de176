/*
 * Checks how the check decides each board's result, and how end reasons and identity fields become
 * text. Each case builds a run record with TRunRecordBuilder, passes it to BoardResult, Words,
 * EndReasonWord, EndReasonFromWord, IdentityJson, StationJson or SerialText, and compares the
 * output with a table row or a literal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardIdentity.h"
#include "BoardResult.h"
#include "RunRecordBuilder.h"

namespace {

using support::Board;
using support::TRunRecordBuilder;

// Every record renders this one result: its verdict, reason and kinds.
TEST(BoardResult, IsDecidedOnceFromTheRecordAndTheRunsEnd) {
  using cli::TReason;
  using cli::TVerdict;
  // These boards are built before the table because each needs a field that Board does not take:
  // range errors, no-answer cycles or slow cycles.
  cli::TBoardRecord range = Board(2, "b", 10);
  range.rangeErrors = 3;
  cli::TBoardRecord dead = Board(3, "b", 4);
  dead.data.noAnswer = 4;
  cli::TBoardRecord wrongAndRange = Board(4, "b", 10, {2, 2, 0});
  wrongAndRange.rangeErrors = 1;
  cli::TBoardRecord warned = Board(6, "b", 10);
  warned.data.slowCycles = 1;
  // The table shows the rules. Zero cycles is UNTESTED whatever the end, with reason Stopped only
  // under "signal". A signal after passing cycles gives STOPPED, even for a warned board, but a
  // wrong count under a signal stays FAIL with StoppedAfterFailure. A failed board is UNTESTED
  // with BoardError. An empty end reason with cycles is PASS. Fault kinds list "count" before
  // "range".
  struct TRow {
    cli::TBoardRecord board;
    std::string endReason;
    TVerdict verdict;
    TReason reason;
    std::string word;
    std::vector<std::string> faults;
  };
  // clang-format off
  const TRow rows[] = {
    {Board(0, "b", 10),            "cycles",      TVerdict::Pass,     TReason::None,                   "PASS",     {}},
    {warned,                       "duration",    TVerdict::Warn,     TReason::None,                   "WARN",     {}},
    {Board(0, "b", 10, {1, 1, 0}), "cycles",      TVerdict::Fail,     TReason::WrongCount,             "FAIL",     {"count"}},
    {range,                        "cycles",      TVerdict::Fail,     TReason::DataFault,              "FAIL",     {"range"}},
    {wrongAndRange,                "cycles",      TVerdict::Fail,     TReason::WrongCountAndDataFault, "FAIL",     {"count", "range"}},
    {dead,                         "cycles",      TVerdict::Fail,     TReason::NoAnswer,               "FAIL",     {"no_answer"}},
    {dead,                         "signal",      TVerdict::Fail,     TReason::NoAnswer,               "FAIL",     {"no_answer"}},
    {support::Failed(5, "gone"),   "cycles",      TVerdict::Untested, TReason::BoardError,             "UNTESTED", {}},
    {Board(0, "b", 0),             "cycles",      TVerdict::Untested, TReason::NoCycles,               "UNTESTED", {}},
    {Board(0, "b", 0),             "",            TVerdict::Untested, TReason::NoCycles,               "UNTESTED", {}},
    {Board(0, "b", 3),             "",            TVerdict::Pass,     TReason::None,                   "PASS",     {}},
    {Board(0, "b", 3),             "signal",      TVerdict::Stopped,  TReason::Stopped,                "STOPPED",  {}},
    {warned,                       "signal",      TVerdict::Stopped,  TReason::Stopped,                "STOPPED",  {}},
    {Board(0, "b", 0),             "signal",      TVerdict::Untested, TReason::Stopped,                "UNTESTED", {}},
    {Board(0, "b", 3, {1, 0, 1}),  "signal",      TVerdict::Fail,     TReason::StoppedAfterFailure,    "FAIL",     {"count"}},
    {Board(0, "b", 3),             "write error", TVerdict::Stopped,  TReason::Stopped,                "STOPPED",  {}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Each run holds one board, so run.boards[0] is the row's board; the end reason goes in as its
    // word.
    const cli::TRunRecord run = TRunRecordBuilder().EndReason(row.endReason).Add(row.board).Build();
    const cli::TBoardResult result = cli::BoardResult(run, run.boards[0]);
    EXPECT_EQ(result.verdict, row.verdict) << row.board.index << row.endReason;
    EXPECT_EQ(result.reason, row.reason) << row.board.index << row.endReason;
    EXPECT_EQ(cli::Words(result.verdict).word, row.word) << row.board.index << row.endReason;
    EXPECT_EQ(result.faultKinds, row.faults) << row.board.index << row.endReason;
    // Passed() is true for the PASS and WARN rows only, so a warned board still counts as passed.
    EXPECT_EQ(result.Passed(), row.word == "PASS" || row.word == "WARN");
  }
}

// Each end reason's word parses back to the same reason; an unknown word such as "killed" parses
// to Running.
TEST(BoardResult, EndReasonsAreOneWordEachWayRound) {
  for (const cli::TEndReason reason :
       {cli::TEndReason::Running, cli::TEndReason::Cycles, cli::TEndReason::Duration,
        cli::TEndReason::Signal, cli::TEndReason::WriteError}) {
    EXPECT_EQ(cli::EndReasonFromWord(cli::EndReasonWord(reason)), reason);
  }
  EXPECT_EQ(cli::EndReasonWord(cli::TEndReason::WriteError), "write error");
  EXPECT_EQ(cli::EndReasonFromWord("killed"), cli::TEndReason::Running);
}

// Without a station both fragments are empty, even when the board has a serial and a lot. Once a
// station is set, each fragment begins with a comma, unset fields such as part and operator become
// null, and quotes in the station are escaped.
TEST(BoardIdentity, IsNothingWithoutAStationAndEveryFieldWithOne) {
  cli::TBoardRecord board = Board(2, "b", 1);
  board.serial = "2291-0042";
  board.lot = "42";
  cli::TRunRecord run = TRunRecordBuilder().Add(board).Build();
  EXPECT_EQ(cli::IdentityJson(run, run.boards[0]), "");
  EXPECT_EQ(cli::StationJson(run), "");
  run.station = "Rack \"A\"";
  EXPECT_EQ(cli::IdentityJson(run, run.boards[0]),
            R"(,"slot":2,"serial":"2291-0042","part":null,"lot":"42")");
  EXPECT_EQ(cli::StationJson(run), R"(,"station":"Rack \"A\"","operator":null)");
  // SerialText puts a space before "SN".
  EXPECT_EQ(cli::SerialText(run.boards[0]), " SN 2291-0042");
}

}  // namespace

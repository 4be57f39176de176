#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardIdentity.h"
#include "RunRecordBuilder.h"
#include "VerdictWord.h"

namespace {

using support::Board;
using support::TRunRecordBuilder;

TEST(VerdictWord, IsOneWordForEveryRecordThatKeepsIt) {
  cli::TBoardRecord range = Board(2, "b", 10);
  range.rangeErrors = 3;
  cli::TBoardRecord dead = Board(3, "b", 4);
  dead.data.noAnswer = 4;
  cli::TBoardRecord wrongAndRange = Board(4, "b", 10, {2, 2, 0});
  wrongAndRange.rangeErrors = 1;
  struct TRow {
    cli::TBoardRecord board;
    std::string endReason;
    std::string word;
    std::vector<std::string> faults;
  };
  // clang-format off
  const TRow rows[] = {
    {Board(0, "b", 10),            "cycles",      "PASS",    {}},
    {Board(0, "b", 10, {1, 1, 0}), "cycles",      "FAIL",    {"count"}},
    {range,                        "cycles",      "FAIL",    {"range"}},
    {wrongAndRange,                "cycles",      "FAIL",    {"count", "range"}},
    {dead,                         "cycles",      "ERROR",   {"no_answer"}},
    {support::Failed(5, "gone"),   "cycles",      "ERROR",   {}},
    {Board(0, "b", 3),             "signal",      "STOPPED", {}},
    {Board(0, "b", 0),             "signal",      "STOPPED", {}},
    {Board(0, "b", 3, {1, 0, 1}),  "signal",      "FAIL",    {"count"}},
    {Board(0, "b", 3),             "write error", "STOPPED", {}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::TRunRecord run = TRunRecordBuilder().EndReason(row.endReason).Add(row.board).Build();
    EXPECT_EQ(cli::VerdictWord(run, run.boards[0]), row.word) << row.board.index << row.endReason;
    EXPECT_EQ(cli::FaultNames(run.boards[0]), row.faults) << row.board.index << row.endReason;
  }
}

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
  EXPECT_EQ(cli::SerialText(run.boards[0]), " SN 2291-0042");
}

}  // namespace

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "Report.h"

using cli::TOptions;
using cli::TSummary;

namespace {

cli::TBoardRecord Board(int32_t index, std::string name, int64_t cycles, int64_t wrong,
                        int64_t shortfalls, int64_t excesses) {
  cli::TBoardRecord board;
  board.index = index;
  board.name = std::move(name);
  board.cycles = cycles;
  board.wrongCount = wrong;
  board.shortfalls = shortfalls;
  board.excesses = excesses;
  return board;
}

cli::TRunRecord Record(std::vector<cli::TBoardRecord> boards, std::string endReason = "cycles",
                       int64_t skipped = 0) {
  cli::TRunRecord run;
  run.boards = std::move(boards);
  run.endReason = std::move(endReason);
  run.skippedBoundaries = skipped;
  return run;
}

TEST(SummaryText, GivesEachFigureOnItsOwnLine) {
  struct TRow {
    cli::TRunRecord run;
    std::string text;
  };
  // clang-format off
  const TRow rows[] = {
      {Record({Board(0, "", 1, 0, 0, 0)}),
       "cycles run: 1\nwrong count: 0\nshortfalls: 0\nexcesses: 0\n"},
      {Record({Board(3, "", 9000000000, 7, 3, 4)}),
       "cycles run: 9000000000\nwrong count: 7\nshortfalls: 3\nexcesses: 4\n"},
      {Record({Board(0, "", 0, 0, 0, 0)}, "signal"),
       "cycles run: 0\nwrong count: 0\nshortfalls: 0\nexcesses: 0\nstopped early by a signal\n"},
      {Record({Board(0, "", 2, 0, 0, 0)}, "write error", 5),
       "cycles run: 2\nwrong count: 0\nshortfalls: 0\nexcesses: 0\nskipped boundaries: 5\n"
       "stopped early by a write error\n"},
      {Record({Board(0, "", 4, 1, 1, 0), Board(2, "", 3, 2, 0, 2)}, "duration", 1),
       "board 0: cycles run: 4\nboard 0: wrong count: 1\nboard 0: shortfalls: 1\nboard 0: excesses: 0\n"
       "board 2: cycles run: 3\nboard 2: wrong count: 2\nboard 2: shortfalls: 0\nboard 2: excesses: 2\n"
       "cycles run: 7\nwrong count: 3\nshortfalls: 1\nexcesses: 2\nskipped boundaries: 1\n"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(cli::SummaryText(row.run), row.text);
  }
}

TEST(SummaryJson, IsOneObjectOnOneLineWithEveryBoardAndTheTotals) {
  struct TRow {
    cli::TRunRecord run;
    std::string json;
  };
  cli::TRunRecord settings = Record({Board(12, "Rig \"A\"\n\xFF", 5, 3, 1, 2)}, "signal", 2);
  settings.rangeCode = 7;
  settings.differential = true;
  settings.plannedCycles = 100;
  settings.plannedDurationMs = 90'000;
  // clang-format off
  const TRow rows[] = {
      {Record({Board(0, "B0", 10, 0, 0, 0)}),
       R"({"cycles":10,"wrong_count":0,"shortfalls":0,"excesses":0,"interrupted":false,"board":0,"range":1,"differential":false,)"
       R"("skipped_boundaries":0,"end_reason":"cycles","planned_cycles":null,"planned_duration_seconds":null,"boards":[{"board":0,"name":"B0","cycles":10,"wrong_count":0,"shortfalls":0,"excesses":0}]})"},
      {settings,
       R"({"cycles":5,"wrong_count":3,"shortfalls":1,"excesses":2,"interrupted":true,"board":12,"range":7,"differential":true,)"
       R"("skipped_boundaries":2,"end_reason":"signal","planned_cycles":100,"planned_duration_seconds":90,"boards":[{"board":12,"name":"Rig \"A\"\u000A�","cycles":5,"wrong_count":3,"shortfalls":1,"excesses":2}]})"},
      {Record({Board(0, "", 4, 1, 1, 0), Board(2, "", 3, 2, 0, 2)}, "duration"),
       R"({"cycles":7,"wrong_count":3,"shortfalls":1,"excesses":2,"interrupted":false,"range":1,"differential":false,)"
       R"("skipped_boundaries":0,"end_reason":"duration","planned_cycles":null,"planned_duration_seconds":null,"boards":[{"board":0,"name":"","cycles":4,"wrong_count":1,"shortfalls":1,"excesses":0},)"
       R"({"board":2,"name":"","cycles":3,"wrong_count":2,"shortfalls":0,"excesses":2}]})"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(cli::SummaryJson(row.run), row.json + "\n");
  }
}

TEST(ProgressText, ShowsTheLimitsThatWereGiven) {
  struct TRow {
    cli::TRunRecord soFar;
    TOptions options;
    int64_t elapsedNs;
    std::string text;
  };
  // clang-format off
  const TRow rows[] = {
      {Record({Board(0, "", 12, 1, 1, 0)}),  {.cycles = 100},                        5'000'000'000, "cycle 12 of 100, 1 wrong"},
      {Record({Board(0, "", 12, 0, 0, 0)}),  {.durationMs = 60'000},                 1'999'999'999, "cycle 12, 1 s of 60 s, 0 wrong"},
      {Record({Board(0, "", 3, 2, 0, 2)}),   {.cycles = 9, .durationMs = 3'600'000}, 300'000'000,   "cycle 3 of 9, 0 s of 3600 s, 2 wrong"},
      {Record({Board(0, "", 4, 1, 1, 0), Board(1, "", 3, 2, 0, 2)}), {.cycles = 9},  0,             "cycle 4 of 9, 2 boards, 3 wrong"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(cli::ProgressText(row.soFar, row.options, row.elapsedNs), row.text);
  }
}

TEST(ExitStatus, IsNeverZeroForLostOutputOrASignal) {
  struct TRow {
    TSummary summary;
    int signal;
    bool writeFailed;
    int status;
  };
  // clang-format off
  const TRow rows[] = {
      {{1, 0, 0, 0, false},  0,       false, 0},
      {{8, 1, 1, 0, false},  0,       false, 1},
      {{0, 0, 0, 0, true},   SIGINT,  false, 130},
      {{5, 0, 0, 0, true},   SIGTERM, false, 143},
      {{8, 1, 0, 1, true},   SIGTERM, false, 1},
      {{1, 0, 0, 0, false},  0,       true,  3},
      {{8, 1, 1, 0, false},  0,       true,  3},  // a verdict whose evidence was lost
      {{8, 0, 0, 0, true},   SIGINT,  true,  3},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(cli::ExitStatus(row.summary, row.signal, row.writeFailed), row.status)
        << row.summary.wrongCount << " " << row.signal << " " << row.writeFailed;
  }
}

}  // namespace

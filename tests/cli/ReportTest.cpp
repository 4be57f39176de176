/*
 * Checks, row by row, the exact output of the cli report functions: SummaryText for the plain
 * summary, SummaryJson for the one-line JSON, ProgressText for the running progress line and
 * ExitStatus for the process status. Runs come from Record or support::TRunRecordBuilder with
 * boards from support::Board. The expected figures show that Board's optional list reads as wrong
 * count, shortfalls and excesses. Every expected summary opens with the same library line, so the
 * builder's default run carries that library. Each summary gives the figures first, then a verdict
 * per board, then one verdict for the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "Report.h"
#include "RunRecordBuilder.h"

using cli::TOptions;
using cli::TSummary;

namespace {

using support::Board;

// The builder's run with these boards, ended for this reason.
cli::TRunRecord Record(std::vector<cli::TBoardRecord> boards, std::string endReason = "cycles",
                       int64_t skipped = 0) {
  // Skipped defaults to 0, and the summary prints a "skipped boundaries" line only when the count
  // is nonzero: the rows with 5 and 1 show it, and the others don't.
  return support::TRunRecordBuilder()
      .Boards(std::move(boards))
      .EndReason(std::move(endReason))
      .SkippedBoundaries(skipped)
      .Build();
}

// One board gives only the run's totals. With two or more boards, each board first gets its four
// figures prefixed "board N:", and the totals add them: 4+3 = 7 cycles and 1+2 = 3 wrong in the
// last row. A stop line follows for "signal" and "write error" but not for "cycles" or "duration".
// The 9000000000-cycle row needs 64-bit counts. Counts choose singular or plural: "1 wrong cycle",
// "1 board".
TEST(SummaryText, GivesEachFigureOnItsOwnLine) {
  struct TRow {
    cli::TRunRecord run;
    std::string text;
  };
  // clang-format off
  const TRow rows[] = {
      {Record({Board(0, "", 1)}),
       "board library: /opt/lib/libtarnix.so (maker)\n"
       "cycles run: 1\nwrong count: 0\nshortfalls: 0\nexcesses: 0\n"
       "board 0 \"\": PASS (0 wrong cycles of 1)\nPASS: 1 of 1 board\n"},
      {Record({Board(3, "Rack A slot 3", 9000000000, {7, 3, 4})}),
       "board library: /opt/lib/libtarnix.so (maker)\n"
       "cycles run: 9000000000\nwrong count: 7\nshortfalls: 3\nexcesses: 4\n"
       "board 3 \"Rack A slot 3\": FAIL (7 wrong cycles of 9000000000)\nFAIL: 1 of 1 board failed\n"},
      {Record({Board(0, "", 0)}, "signal"),
       "board library: /opt/lib/libtarnix.so (maker)\n"
       "cycles run: 0\nwrong count: 0\nshortfalls: 0\nexcesses: 0\nstopped early by a signal\n"
       "board 0 \"\": UNTESTED (no cycles)\nNO VERDICT: stopped early, 0 of 1 board right so far\n"},
      {Record({Board(0, "", 2)}, "write error", 5),
       "board library: /opt/lib/libtarnix.so (maker)\n"
       "cycles run: 2\nwrong count: 0\nshortfalls: 0\nexcesses: 0\nskipped boundaries: 5\n"
       "stopped early by a write error\n"
       "board 0 \"\": STOPPED (0 wrong cycles of 2, right so far)\nNO VERDICT: output was lost\n"},
      {Record({Board(0, "A", 4, {1, 1, 0}), Board(2, "B", 3, {2, 0, 2})}, "duration", 1),
       "board library: /opt/lib/libtarnix.so (maker)\n"
       "board 0: cycles run: 4\nboard 0: wrong count: 1\nboard 0: shortfalls: 1\nboard 0: excesses: 0\n"
       "board 2: cycles run: 3\nboard 2: wrong count: 2\nboard 2: shortfalls: 0\nboard 2: excesses: 2\n"
       "cycles run: 7\nwrong count: 3\nshortfalls: 1\nexcesses: 2\nskipped boundaries: 1\n"
       "board 0 \"A\": FAIL (1 wrong cycle of 4)\nboard 2 \"B\": FAIL (2 wrong cycles of 3)\n"
       "FAIL: 2 of 2 boards failed\n"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The text is compared whole, so any extra, missing or reordered line fails the row.
    EXPECT_EQ(cli::SummaryText(row.run), row.text);
  }
}

// The verdict rules these rows hold: a right board stopped by a signal is STOPPED, right so far;
// any FAIL makes the run FAIL unless output was lost; with no failure, an untested or stopped
// board leaves NO VERDICT; an empty run is NO VERDICT. Boards keep record order, so board 0 is
// listed both before and after board 1.
TEST(SummaryText, EndsWithAVerdictPerBoardAndOneForTheRun) {
  // An error makes the board UNTESTED with the error quoted, even though it ran 3 cycles.
  cli::TBoardRecord gone = Board(5, "Rig 5", 3);
  gone.error = "reset failed";
  const cli::TBoardRecord right = Board(0, "Rig \"A\"\n\xFF", 10);
  // Here 14 wrong cycles are all shortfalls.
  const cli::TBoardRecord wrong = Board(1, "Rack A slot 3", 120, {14, 14, 0});
  // A board with no cycles is UNTESTED (no cycles), under either end reason used here.
  const cli::TBoardRecord idle = Board(2, "idle", 0);
  struct TRow {
    cli::TRunRecord run;
    std::string verdicts;  // the lines after the figures
  };
  // clang-format off
  const TRow rows[] = {
      // A name is quoted and escaped: one line whatever the library returned.
      {Record({right, right, right}),         "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": PASS (0 wrong cycles of 10)\n"
                                              "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": PASS (0 wrong cycles of 10)\n"
                                              "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": PASS (0 wrong cycles of 10)\n"
                                              "PASS: 3 of 3 boards\n"},
      {Record({right, wrong, right, right}),  "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": PASS (0 wrong cycles of 10)\n"
                                              "board 1 \"Rack A slot 3\": FAIL (14 wrong cycles of 120)\n"
                                              "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": PASS (0 wrong cycles of 10)\n"
                                              "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": PASS (0 wrong cycles of 10)\n"
                                              "FAIL: 1 of 4 boards failed\n"},
      {Record({wrong, idle}, "signal"),       "board 1 \"Rack A slot 3\": FAIL (14 wrong cycles of 120)\n"
                                              "board 2 \"idle\": UNTESTED (no cycles)\n"
                                              "FAIL: 1 of 2 boards failed, 1 not tested\n"},
      {Record({wrong, right}, "signal"),      "board 1 \"Rack A slot 3\": FAIL (14 wrong cycles of 120)\n"
                                              "board 0 \"Rig \\\"A\\\"\\u000A\xEF\xBF\xBD\": STOPPED (0 wrong cycles of 10, right so far)\n"
                                              "FAIL: 1 of 2 boards failed, 1 stopped right so far\n"},
      {Record({wrong}, "write error"),        "board 1 \"Rack A slot 3\": FAIL (14 wrong cycles of 120)\n"
                                              "NO VERDICT: output was lost\n"},
      {Record({wrong, gone}),                 "board 1 \"Rack A slot 3\": FAIL (14 wrong cycles of 120)\n"
                                              "board 5 \"Rig 5\": UNTESTED (\"reset failed\")\n"
                                              "FAIL: 1 of 2 boards failed, 1 not tested\n"},
      {Record({Board(0, "r", 10), gone}), "board 0 \"r\": PASS (0 wrong cycles of 10)\n"
                                              "board 5 \"Rig 5\": UNTESTED (\"reset failed\")\n"
                                              "NO VERDICT: 1 of 2 boards not tested\n"},
      {Record({Board(0, "r", 10), idle}, "signal"), "board 0 \"r\": STOPPED (0 wrong cycles of 10, right so far)\n"
                                              "board 2 \"idle\": UNTESTED (no cycles)\n"
                                              "NO VERDICT: stopped early, 1 of 2 boards right so far\n"},
      {Record({}),                            "NO VERDICT: no boards\n"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Counts the lines: the verdicts, 4 per board only when there are two or more boards, 5 fixed
    // lines (the library line and the four totals) and 1 stop line when the end reason is a stop.
    // For {wrong, idle} stopped by a signal that is 3 + 8 + 5 + 1 = 17. No row skips a boundary,
    // so no skipped line enters the count.
    const std::string text = cli::SummaryText(row.run);
    EXPECT_TRUE(text.ends_with(row.verdicts)) << text;
    // The figures before them are the lines they always were.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(row.verdicts.begin(), row.verdicts.end(), '\n') +
                  (row.run.boards.size() > 1 ? 4 * row.run.boards.size() : 0) + 5 +
                  (cli::Stopped(row.run.endReason) ? 1 : 0))
        << text;
  }
}

// A data fault fails the board as a wrong count does, and its verdict names it.
TEST(SummaryText, NamesTheDataFaultsInTheVerdicts) {
  // The board has no wrong cycles, but 320 range errors, all under range code 6, still fail it.
  // The verdict adds "; range", and a "data fault" line names the code, the word count and the
  // commanded range 1, the builder's default.
  cli::TBoardRecord range = Board(0, "r", 20);
  range.rangeErrors = 320;
  range.data.wrongRanges[6] = 320;
  // Every cycle is wrong and every answer is missing, so the verdict adds "; no answer".
  cli::TBoardRecord silent = Board(1, "s", 20, {20, 0, 20});
  silent.data.noAnswer = 20;
  struct TRow {
    cli::TRunRecord run;
    std::string ending;
  };
  // clang-format off
  const TRow rows[] = {
      {Record({range}),          "data fault: range code 6 in 320 words, commanded 1\n"
                                 "board 0 \"r\": FAIL (0 wrong cycles of 20; range)\n"
                                 "FAIL: 1 of 1 board failed\n"},
      {Record({range, silent}),  "board 0 \"r\": FAIL (0 wrong cycles of 20; range)\n"
                                 "board 1 \"s\": FAIL (20 wrong cycles of 20; no answer)\n"
                                 "FAIL: 2 of 2 boards failed\n"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string text = cli::SummaryText(row.run);
    EXPECT_TRUE(text.ends_with(row.ending)) << text;
  }
  // A data fault alone gives status 1, the same as a wrong count in the ExitStatus rows.
  EXPECT_EQ(cli::ExitStatus(cli::Totals(Record({range})), 0, false), 1);
}

// A record lost after the run: whatever the boards did, no verdict.
TEST(SummaryText, GivesNoVerdictWhenARecordWasLostAfterTheRun) {
  for (const cli::TBoardRecord& board : {Board(0, "r", 10), Board(0, "r", 10, {3, 3, 0})}) {
    // True marks a record lost after the run, and that overrides whatever verdict the boards
    // earned.
    const std::string text = cli::SummaryText(Record({board}), true);
    EXPECT_TRUE(text.ends_with("\nNO VERDICT: output was lost\n")) << text;
  }
}

// A top-level "board" key appears with one board (0, then 12) and is absent with two.
// "interrupted" is true only for the signal stop. A failed board's reason is "stopped after a
// failure" under a signal and "wrong count" otherwise; a passing board's reason is null.
TEST(SummaryJson, IsOneObjectOnOneLineWithEveryBoardAndTheTotals) {
  struct TRow {
    cli::TRunRecord run;
    std::string json;
  };
  // Planned(100, 90'000) comes out as 100 planned cycles and 90 seconds, so its duration is in
  // milliseconds. Range shows up only as "range":7; its label does not appear in the JSON. The
  // name is escaped as in the text summary.
  const cli::TRunRecord settings = support::TRunRecordBuilder()
                                       .Add(Board(12, "Rig \"A\"\n\xFF", 5, {3, 1, 2}))
                                       .EndReason("signal")
                                       .SkippedBoundaries(2)
                                       .Range(7, "\u00B110V")
                                       .Differential()
                                       .Planned(100, 90'000)
                                       .Build();
  // clang-format off
  const TRow rows[] = {
      {Record({Board(0, "B0", 10)}),
       R"({"cycles":10,"wrong_count":0,"shortfalls":0,"excesses":0,"interrupted":false,"board":0,"range":1,"differential":false,)"
       R"("skipped_boundaries":0,"end_reason":"cycles","planned_cycles":null,"planned_duration_seconds":null,"library":"/opt/lib/libtarnix.so","library_kind":"maker","library_target":null,"unprinted_cycles":0,"boards":[{"board":0,"name":"B0","verdict":"PASS","reason":null,"cycles":10,"wrong_count":0,"shortfalls":0,"excesses":0,)"
       R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0},"warnings":[],"stalls":0,"longest_stall_us":0,"paused_cycles":0,"longest_frozen_readout":0,"saturated_readouts":0,"still_bits_not_judged_yet":[]}]})"},
      {settings,
       R"({"cycles":5,"wrong_count":3,"shortfalls":1,"excesses":2,"interrupted":true,"board":12,"range":7,"differential":true,)"
       R"("skipped_boundaries":2,"end_reason":"signal","planned_cycles":100,"planned_duration_seconds":90,"library":"/opt/lib/libtarnix.so","library_kind":"maker","library_target":null,"unprinted_cycles":0,"boards":[{"board":12,"name":"Rig \"A\"\u000A�","verdict":"FAIL","reason":"stopped after a failure","cycles":5,"wrong_count":3,"shortfalls":1,"excesses":2,)"
       R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0},"warnings":[],"stalls":0,"longest_stall_us":0,"paused_cycles":0,"longest_frozen_readout":0,"saturated_readouts":0,"still_bits_not_judged_yet":[]}]})"},
      {Record({Board(0, "", 4, {1, 1, 0}), Board(2, "", 3, {2, 0, 2})}, "duration"),
       R"({"cycles":7,"wrong_count":3,"shortfalls":1,"excesses":2,"interrupted":false,"range":1,"differential":false,)"
       R"("skipped_boundaries":0,"end_reason":"duration","planned_cycles":null,"planned_duration_seconds":null,"library":"/opt/lib/libtarnix.so","library_kind":"maker","library_target":null,"unprinted_cycles":0,"boards":[{"board":0,"name":"","verdict":"FAIL","reason":"wrong count","cycles":4,"wrong_count":1,"shortfalls":1,"excesses":0,)"
       R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0},"warnings":[],"stalls":0,"longest_stall_us":0,"paused_cycles":0,"longest_frozen_readout":0,"saturated_readouts":0,"still_bits_not_judged_yet":[]},)"
       R"({"board":2,"name":"","verdict":"FAIL","reason":"wrong count","cycles":3,"wrong_count":2,"shortfalls":0,"excesses":2,)"
       R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0},"warnings":[],"stalls":0,"longest_stall_us":0,"paused_cycles":0,"longest_frozen_readout":0,"saturated_readouts":0,"still_bits_not_judged_yet":[]}]})"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The object ends with exactly one newline.
    EXPECT_EQ(cli::SummaryJson(row.run), row.json + "\n");
  }
}

// "of N" appears only when a cycle limit is given, and "left" only when a duration is. Elapsed
// time is cut down to whole seconds and the time left is rounded up: at 1.999999999 s of 60 s,
// elapsed shows 0:00:01 and the 58.000000001 s left shows as 0:00:59.
TEST(ProgressText, ShowsTheLimitsThatWereGiven) {
  struct TRow {
    cli::TRunRecord soFar;
    TOptions options;
    // 360'123'000'000'000 ns is 360123 s, which shows as 100:02:03. The limit of 8760 hours is
    // 31536000 s, which leaves 31175877 s, shown as 8659:57:57.
    int64_t elapsedNs;
    std::string text;
  };
  // clang-format off
  const TRow rows[] = {
      {Record({Board(0, "", 12, {1, 1, 0})}),                           {.cycles = 100},                        5'000'000'000,       "cycle 12 of 100, 0:00:05 elapsed, 1 wrong"},
      {Record({Board(0, "", 12)}),                                      {.durationMs = 60'000},                 1'999'999'999,       "cycle 12, 0:00:01 elapsed, 0:00:59 left, 0 wrong"},
      {Record({Board(0, "", 3, {2, 0, 2})}),                            {.cycles = 9, .durationMs = 3'600'000}, 300'000'000,         "cycle 3 of 9, 0:00:00 elapsed, 1:00:00 left, 2 wrong"},
      {Record({Board(0, "", 4, {1, 1, 0}), Board(1, "", 3, {2, 0, 2})}), {.cycles = 9},                          0,                   "cycle 4 of 9, 0:00:00 elapsed, 2 boards, 3 wrong"},
      // Hours go past a day; a round that ends after the limit shows none left.
      {Record({Board(0, "", 9)}),                                       {.durationMs = 8760LL * 3'600'000},     360'123'000'000'000, "cycle 9, 100:02:03 elapsed, 8659:57:57 left, 0 wrong"},
      {Record({Board(0, "", 9)}),                                       {.durationMs = 10'000},                 10'400'000'000,      "cycle 9, 0:00:10 elapsed, 0:00:00 left, 0 wrong"},
      {Record({Board(0, "", 9)}),                                       {.durationMs = 10'000},                 11'000'000'000,      "cycle 9, 0:00:11 elapsed, 0:00:00 left, 0 wrong"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // With two boards the line shows cycle 4 rather than the sum 7, while the wrong counts add up
    // to 3 and "2 boards" appears.
    EXPECT_EQ(cli::ProgressText(row.soFar, row.options, row.elapsedNs), row.text);
  }
}

// Status is 0 for a pass, 1 for any failure, and 128 plus the signal for a stop with no failure
// (SIGINT gives 130, SIGTERM gives 143). It is 3 whenever output was lost, which beats both a
// failure and a signal. A failure found before a signal still gives 1.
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

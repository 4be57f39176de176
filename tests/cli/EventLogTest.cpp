/*
 * Checks the JSON lines the event log writes for a run: the start event, a wrong cycle, the end
 * event with per-board verdicts and totals, and how TWrongEvents limits the detail kept for each
 * board. Each event is compared as one whole string ending in a newline, so these expectations fix
 * the field order, number formatting and escaping. The limit tests feed TWrongEvents cycles in
 * time order, calling Due before each Wrong and Rest once at the end, and compare what it writes
 * with the unlimited WrongEvent and DataEvent texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventLog.h"
#include "RunRecordBuilder.h"

namespace {

cli::TRunRecord TwoBoards() {
  return support::TRunRecordBuilder()
      .Version("1.2.3")
      .Host("station-3")
      .Range(7, "\u00B110V")
      .Differential()
      .IntervalMs(250)
      .Add(support::Board(2, "Rig \"A\""))
      .Add(support::Board(5, "B\t\xFF"))  // a tab and a byte that is not UTF-8
      .Build();
}

TEST(EventLog, StartGivesTheSettingsAndEveryBoard) {
  cli::TRunRecord run = TwoBoards();
  // With no plan set, both planned fields are null rather than 0.
  EXPECT_EQ(cli::StartEvent(run),
            R"({"type":"start","time":"2026-12-16T05:36:20.123Z","version":"1.2.3",)"
            R"("library":"/opt/lib/libtarnix.so","library_kind":"maker","host":"station-3",)"
            R"("boards":[{"board":2,"name":"Rig \"A\""},{"board":5,"name":"B\u0009)"
            "\uFFFD"
            R"("}],"range":7,"range_label":"±10V","differential":true,"interval_ms":250,)"
            R"("planned_cycles":null,"planned_duration_seconds":null})"
            "\n");
  // What was planned stands in the log from the start.
  run.plannedCycles = 1000;
  // Eight hours in milliseconds is 28'800'000, which the event gives in whole seconds as 28800.
  run.plannedDurationMs = 8 * 3'600'000;
  EXPECT_THAT(cli::StartEvent(run),
              testing::EndsWith(R"("planned_cycles":1000,"planned_duration_seconds":28800})"
                                "\n"));
}

TEST(EventLog, WrongGivesTheCycleWithItsWordsAndLines) {
  const cli::TRunRecord run = TwoBoards();
  // The all-ones word shows that words print as unsigned decimals, 4294967295 and not -1.
  const std::vector<uint32_t> words = {0x0001'0000, 4294967295u};
  const std::vector<std::string> lines = {"Error, FIFO has wrong amount of data: 2 != 8", "Ch  0"};
  // Position 1 indexes run.boards, so the event names board 5, not board 1; 1.25 prints as 1.250,
  // and {2, 8} becomes count and expected.
  const cli::TCycleReport cycle{
      1, 12, 1'797'399'381'500'000'000, 1.25, {2, 8},
          words, lines
  };
  EXPECT_EQ(cli::WrongEvent(run, cycle),
            R"({"type":"wrong","time":"2026-12-16T05:36:21.500Z","seconds":1.250,"board":5,)"
            R"("cycle":12,"count":2,"expected":8,"words":[65536,4294967295],)"
            R"("lines":["Error, FIFO has wrong amount of data: 2 != 8","Ch  0"]})"
            "\n");
}

TEST(EventLog, EndGivesEachBoardTheTotalsAndWhy) {
  cli::TRunRecord run = TwoBoards();
  run.endUtc = "2026-12-16T05:37:20.123Z";
  // Seconds print with three decimals, so 60.0004 becomes 60.000 and 0.25 below becomes 0.250.
  run.durationSeconds = 60.0004;
  // The same signal gives board 2, with no wrong cycles, STOPPED, and board 5, with four, FAIL
  // with the reason "stopped after a failure".
  run.endReason = cli::TEndReason::Signal;
  run.skippedBoundaries = 3;
  run.boards[0].cycles = 240;
  run.boards[0].seconds = 0.25;
  run.boards[1].cycles = 239;
  run.boards[1].wrongCount = 4;
  run.boards[1].shortfalls = 1;
  run.boards[1].excesses = 3;
  run.boards[1].seconds = 0.125;
  // The totals add up the boards: 240 + 239 = 479 cycles, plus board 5's 4 wrong, 1 shortfall and
  // 3 excesses; fields left unset print as 0 or [].
  EXPECT_EQ(
      cli::EndEvent(run),
      R"({"type":"end","time":"2026-12-16T05:37:20.123Z","duration_seconds":60.000,)"
      R"("reason":"signal","skipped_boundaries":3,"boards":[)"
      R"({"board":2,"name":"Rig \"A\"","verdict":"STOPPED","reason":"stopped","cycles":240,"wrong_count":0,"shortfalls":0,"excesses":0,"seconds":0.250,)"
      R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0},"warnings":[],"stalls":0,"longest_stall_us":0,"paused_cycles":0,"longest_frozen_readout":0,"saturated_readouts":0,"still_bits_not_judged_yet":[]},)"
      R"({"board":5,"name":"B\u0009)"
      "\uFFFD"
      R"(","verdict":"FAIL","reason":"stopped after a failure","cycles":239,"wrong_count":4,"shortfalls":1,"excesses":3,"seconds":0.125,)"
      R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0},"warnings":[],"stalls":0,"longest_stall_us":0,"paused_cycles":0,"longest_frozen_readout":0,"saturated_readouts":0,"still_bits_not_judged_yet":[]}],)"
      R"("totals":{"cycles":479,"wrong_count":4,"shortfalls":1,"excesses":3}})"
      "\n");
}

// A board wrong every cycle: the first ones whole, then one summary a minute.
TEST(EventLog, WrongCyclesPastTheDetailAreSummedUpPerBoardAndMinute) {
  const cli::TRunRecord run = TwoBoards();
  const std::vector<uint32_t> words = {1};
  const std::vector<std::string> lines = {"Error, FIFO has wrong amount of data: 1 != 8"};
  cli::TWrongEvents events(2, 2);
  std::string log;
  // Board 5 every 10 s from 0 s to 150 s, short but for the excesses at 70 and 80 s.
  for (int64_t k = 0; k <= 15; ++k) {
    const double seconds = 10.0 * static_cast<double>(k);
    // A count of 9 against 8 expected is an excess and a count of 1 is a shortfall.
    const uint32_t count = (k == 7 || k == 8) ? 9 : 1;
    const cli::TCycleReport cycle{
        1,     k + 1, 1'797'399'380'123'000'000 + k * 10'000'000'000, seconds, {count, 8},
        words, lines
    };
    // Due comes first so that a minute which ended by this cycle's time is summed up before the
    // cycle counts into the next one; at k=6, which is 60 s, the 0 to 60 s summary is written.
    log += events.Due(run, seconds);
    log += events.Wrong(run, cycle);
  }
  log += events.Due(run, 170.0);  // the minute from 120 s is not over yet
  const auto first = [&](int64_t k) {
    return cli::WrongEvent(run, {
                                    1,
                                    k + 1,
                                    1'797'399'380'123'000'000 + k * 10'000'000'000,
                                    10.0 * static_cast<double>(k),
                                    {1, 8},
                                    words,
                                    lines
    });
  };
  // Cycles 1 and 2 are written whole. Cycles 3 to 6 (20 to 50 s) form the first summary. Cycles 7
  // to 12 (60 to 110 s) form the second, where cycles 8 and 9 count as the two excesses. Each
  // summary's time is that of its first summed cycle, 20 s and 60 s after the base stamp.
  EXPECT_EQ(log, first(0) + first(1) +
                     R"({"type":"wrong_summary","time":"2026-12-16T05:36:40.123Z","board":5,)"
                     R"("from_seconds":0,"to_seconds":60,"wrong_count":4,"shortfalls":4,)"
                     R"("excesses":0,"first_cycle":3,"last_cycle":6})"
                     "\n"
                     R"({"type":"wrong_summary","time":"2026-12-16T05:37:20.123Z","board":5,)"
                     R"("from_seconds":60,"to_seconds":120,"wrong_count":6,"shortfalls":4,)"
                     R"("excesses":2,"first_cycle":7,"last_cycle":12})"
                     "\n");
  // The minute still open closes with the run.
  EXPECT_EQ(events.Rest(run),
            R"({"type":"wrong_summary","time":"2026-12-16T05:38:20.123Z","board":5,)"
            R"("from_seconds":120,"to_seconds":180,"wrong_count":4,"shortfalls":4,)"
            R"("excesses":0,"first_cycle":13,"last_cycle":16})"
            "\n");
  // Rest writes what it held only once.
  EXPECT_EQ(events.Rest(run), "");

  // With a detail of 0 every wrong cycle is whole.
  cli::TWrongEvents every(2, 0);
  // 3000 cycles 0.1 s apart span five minutes, so minutes pass and still no cycle is summed.
  for (int64_t k = 0; k < 3000; ++k) {
    EXPECT_EQ(
        every.Wrong(run,
                    {
                        0, k + 1, 0, 0.1 * static_cast<double>(k), {1, 8},
                                words, lines
    }),
        cli::WrongEvent(run, {0, k + 1, 0, 0.1 * static_cast<double>(k), {1, 8}, words, lines}));
  }
}

// Data objects are bounded as wrong ones: a board with range errors every
// cycle writes its first `detail` whole, then none; right cycles none at all.
TEST(EventLog, DataObjectsPastTheDetailAreLeftOut) {
  const cli::TRunRecord run = TwoBoards();
  const std::vector<uint32_t> words(8, 0x00060000);
  const std::vector<std::string> lines;
  struct TRow {
    int64_t detail;
    int64_t written;  // of 50 cycles with range errors on each board
  };
  // clang-format off
  const TRow rows[] = {
      {2,  2},
      {60, 50},
      {0,  50},  // every one
  };
  // clang-format on
  for (const TRow& row : rows) {
    // A new TWrongEvents for each row; each position reaches its own limit on its own.
    cli::TWrongEvents events(2, row.detail);
    for (size_t position = 0; position < 2; ++position) {
      int64_t written = 0;
      for (int64_t k = 0; k < 50; ++k) {
        // This cycle differs from `right` below only in the trailing field: 8 here, 0 there.
        const cli::TCycleReport cycle{
            position, k + 1, 0, 0.0, {8, 8},
                  words, lines, 8
        };
        const std::string text = events.Data(run, cycle);
        if (!text.empty()) {
          EXPECT_EQ(text, cli::DataEvent(run, cycle));
          ++written;
        }
        const cli::TCycleReport right{
            position, k + 1, 0, 0.0, {8, 8},
                  words, lines, 0
        };
        EXPECT_EQ(events.Data(run, right), "");
      }
      // A detail of 2 keeps two of the 50, a detail of 60 is more than the 50 cycles, and a detail
      // of 0 sets no limit.
      EXPECT_EQ(written, row.written) << row.detail << " board " << position;
    }
  }
}

}  // namespace

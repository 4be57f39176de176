#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventLog.h"

namespace {

cli::TRunRecord TwoBoards() {
  cli::TRunRecord run;
  run.version = "1.2.3";
  run.libraryPath = "/opt/lib/libtarnix.so";
  run.host = "station-3";
  run.rangeCode = 7;
  run.rangeLabel = "\u00B110V";
  run.differential = true;
  run.intervalMs = 250;
  run.startUtc = "2026-12-16T05:36:20.123Z";
  run.boards.resize(2);
  run.boards[0].index = 2;
  run.boards[0].name = "Rig \"A\"";
  run.boards[1].index = 5;
  run.boards[1].name = "B\t\xFF";  // a tab and a byte that is not UTF-8
  return run;
}

TEST(EventLog, StartGivesTheSettingsAndEveryBoard) {
  EXPECT_EQ(cli::StartEvent(TwoBoards()),
            R"({"type":"start","time":"2026-12-16T05:36:20.123Z","version":"1.2.3",)"
            R"("library":"/opt/lib/libtarnix.so","host":"station-3",)"
            R"("boards":[{"board":2,"name":"Rig \"A\""},{"board":5,"name":"B\u0009)"
            "\uFFFD"
            R"("}],"range":7,"range_label":"±10V","differential":true,"interval_ms":250})"
            "\n");
}

TEST(EventLog, WrongGivesTheCycleWithItsWordsAndLines) {
  const cli::TRunRecord run = TwoBoards();
  const std::vector<uint32_t> words = {0x0001'0000, 4294967295u};
  const std::vector<std::string> lines = {"Error, FIFO has wrong amount of data: 2 != 8", "Ch  0"};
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
  run.durationSeconds = 60.0004;
  run.endReason = "signal";
  run.skippedBoundaries = 3;
  run.boards[0].cycles = 240;
  run.boards[0].seconds = 0.25;
  run.boards[1].cycles = 239;
  run.boards[1].wrongCount = 4;
  run.boards[1].shortfalls = 1;
  run.boards[1].excesses = 3;
  run.boards[1].seconds = 0.125;
  EXPECT_EQ(
      cli::EndEvent(run),
      R"({"type":"end","time":"2026-12-16T05:37:20.123Z","duration_seconds":60.000,)"
      R"("reason":"signal","skipped_boundaries":3,"boards":[)"
      R"({"board":2,"name":"Rig \"A\"","cycles":240,"wrong_count":0,"shortfalls":0,"excesses":0,"seconds":0.250,)"
      R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0}},)"
      R"({"board":5,"name":"B\u0009)"
      "\uFFFD"
      R"(","cycles":239,"wrong_count":4,"shortfalls":1,"excesses":3,"seconds":0.125,)"
      R"("range_errors":0,"data_faults":[],"channels":[],"cycle_time_us":{"max":0,"p99":0}}],)"
      R"("totals":{"cycles":479,"wrong_count":4,"shortfalls":1,"excesses":3}})"
      "\n");
}

}  // namespace

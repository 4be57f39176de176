/*
 * Tests the JUnit XML report built from a run record: one testcase per board, a failure for wrong
 * cycles, and an error for a board error or an early stop. SampleRun builds three boards: a right
 * one, one with twelve wrong cycles and a hostile name, and a failed one. Each test adjusts that
 * record, calls JunitXml and checks substrings of the text.
 */
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "JunitReport.h"
#include "RunRecordBuilder.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using support::Board;
using support::Failed;

cli::TRunRecord SampleRun() {
  cli::TBoardRecord good = Board(0, "good", 100);
  good.seconds = 1.5;
  // The name holds a newline, markup, an ampersand and a control byte, to check escaping inside an
  // attribute.
  cli::TBoardRecord bad = Board(3, "line\nbreak & <b>\x02", 100);
  bad.wrongCount = 12;
  bad.shortfalls = 12;
  bad.seconds = 2.25;
  for (int k = 1; k <= 7; ++k) {  // more than are ever kept, to see the bound
    cli::TWrongCycle wrong;
    wrong.cycle = k * 10;
    wrong.secondsSinceStart = k * 1.0;
    wrong.count = 15;
    wrong.expected = 16;
    wrong.lines = {"line " + std::to_string(k) + " <x>"};
    bad.firstWrong.push_back(wrong);
  }
  return support::TRunRecordBuilder()
      .Host("station-4")
      .End("2026-12-16T05:36:30.123Z")
      .EndReason("cycles")
      .Duration(10.0004)
      .Add(good)
      .Add(bad)
      .Add(Failed(5, "BRD_Reset failed: \"busy\""))
      .Build();
}

TEST(JunitXml, GivesOneCasePerBoardWithFailuresAndErrors) {
  const std::string xml = cli::JunitXml(SampleRun());
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << xml;
  // All three boards count as tests; the wrong board is the one failure and the failed board the
  // one error.
  EXPECT_THAT(xml, HasSubstr("<testsuite name=\"fifo-depth-check\" tests=\"3\" failures=\"1\" "
                             "errors=\"1\" time=\"10.000\" skipped=\"0\" "
                             "timestamp=\"2026-12-16T05:36:20.123Z\" hostname=\"station-4\">"));
  EXPECT_THAT(xml,
              HasSubstr("<testcase name=\"board 0: good\" classname=\"fifo-depth-check.board0\" "
                        "time=\"1.500\"/>"));
  EXPECT_THAT(xml,
              HasSubstr("<testcase name=\"board 3: line&#10;break &amp; &lt;b&gt;\xEF\xBF\xBD\" "
                        "classname=\"fifo-depth-check.board3\" time=\"2.250\">"));
  EXPECT_THAT(xml, HasSubstr("<failure message=\"12 wrong cycles of 100\" type=\"wrong count\">"
                             "cycle 10 at 1.000 s: count 15, expected 16\nline 1 &lt;x&gt;\n"));
  // Only the first five recorded cycles are written, so the rest is counted as 12 - 5 = 7 and the
  // sixth cycle's text never appears.
  EXPECT_THAT(xml, HasSubstr("line 5 &lt;x&gt;\n... and 7 more wrong cycles\n</failure>"));
  EXPECT_THAT(xml, Not(HasSubstr("line 6")));
  EXPECT_THAT(xml, HasSubstr("<error message=\"BRD_Reset failed: &quot;busy&quot;\" "
                             "type=\"board error\">"));
  for (const char* property : {"<property name=\"range\" value=\"1\"/>",
                               "<property name=\"range_label\" value=\"\xC2\xB1"
                               "5V\"/>",
                               "<property name=\"differential\" value=\"false\"/>",
                               "<property name=\"interval_ms\" value=\"100\"/>",
                               "<property name=\"version\" value=\"2.1.0\"/>",
                               "<property name=\"library\" value=\"/opt/lib/libtarnix.so\"/>"}) {
    EXPECT_THAT(xml, HasSubstr(property));
  }
}

TEST(JunitXml, BoundsTheLinesOfEachWrongCycle) {
  cli::TRunRecord run = SampleRun();
  run.boards[1].firstWrong.resize(1);
  // A single recorded cycle with 1000 lines checks the bound on lines per cycle.
  run.boards[1].firstWrong[0].lines.assign(1000, "a line");
  const std::string xml = cli::JunitXml(run);
  size_t lines = 0;
  for (size_t at = xml.find("a line\n"); at != std::string::npos;
       at = xml.find("a line\n", at + 1)) {
    ++lines;
  }
  // 40 lines are written and the other 1000 - 40 = 960 counted, then the remaining 12 - 1 = 11
  // wrong cycles.
  EXPECT_EQ(lines, 40u);
  EXPECT_THAT(xml, HasSubstr("a line\n... and 960 more lines\n... and 11 more wrong cycles\n"));
}

TEST(JunitXml, KeepsTheWrongCyclesOfABoardThatEndedInAnError) {
  cli::TRunRecord run = SampleRun();
  run.boards[1].error = "read failed";
  const std::string xml = cli::JunitXml(run);
  // A board error outranks the wrong count, so the wrong board becomes a second error with no
  // failure left; its summary and cycles follow the error text in the error body.
  EXPECT_THAT(xml, HasSubstr("failures=\"0\" errors=\"2\""));
  EXPECT_THAT(xml, HasSubstr("type=\"board error\">read failed\n12 wrong cycles of 100\ncycle 10"));
  EXPECT_THAT(xml, Not(HasSubstr("<failure")));
}

// A run a signal or a write error stopped did not test what was planned:
// a board right so far is an error, none a pass; one found wrong before the
// stop is a failure that says so, its wrong cycles in the body.
TEST(JunitXml, AStoppedRunIsAnErrorForEveryBoardRightSoFar) {
  cli::TRunRecord run = SampleRun();
  run.endReason = cli::TEndReason::Signal;
  run.stopSignal = SIGTERM;
  run.durationSeconds = 1.7;
  run.plannedDurationMs = 3'600'000;
  const std::string xml = cli::JunitXml(run);
  // The right board becomes an error of type stopped and the failed board keeps its own, giving
  // two errors; the wrong board stays the one failure, with the stop appended to its message.
  EXPECT_THAT(xml, HasSubstr("tests=\"3\" failures=\"1\" errors=\"2\""));
  EXPECT_THAT(xml,
              HasSubstr("<testcase name=\"board 0: good\" classname=\"fifo-depth-check.board0\" "
                        "time=\"1.500\">\n      <error message=\"stopped by SIGTERM after 1.7 s "
                        "of 1 h\" type=\"stopped\">"));
  EXPECT_THAT(xml, HasSubstr("<failure message=\"12 wrong cycles of 100 (stopped by SIGTERM after "
                             "1.7 s of 1 h)\" type=\"stopped after a failure\">stopped by SIGTERM "
                             "after 1.7 s of 1 h\ncycle 10 at 1.000 s"));
  EXPECT_THAT(xml, HasSubstr("type=\"board error\">"));  // its own error stays
  // 3,600,000 ms is written as 3600 seconds, and with no planned cycle count set here, that
  // property is left out.
  EXPECT_THAT(xml, HasSubstr("<property name=\"planned_duration_seconds\" value=\"3600\"/>"));
  EXPECT_THAT(xml, Not(HasSubstr("planned_cycles")));
}

}  // namespace

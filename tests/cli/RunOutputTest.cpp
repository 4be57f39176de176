/*
 * Drives cli::TRunOutput with fake streams and records built by support::TRunRecordBuilder, and
 * checks what reaches stdout, stderr and the report file. These tests keep one order of calls:
 * construct with the streams, options and a terminal flag; call Prepare when a report path is set;
 * call RunStarted; then call CycleDone or Waiting per step, Line for other text, and RunEnded.
 * support::TFakeStream supplies the FILE for TStreams and collects what is written to it in its
 * text.
 */
#include "RunOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "RunRecordBuilder.h"
#include "ScratchFolder.h"

namespace {

// The tables give times in milliseconds, and the output takes nanoseconds.
constexpr int64_t NsPerMs = 1'000'000;

// Each step picks one call: CycleDone, Waiting, Line or RunEnded.
enum class TStep { Cycle, Wait, Line, End };

// The report page shows the host, so searching the page for it tells which snapshot reached the
// disk.
cli::TRunRecord OneBoardRun(const std::string& host) {
  return support::TRunRecordBuilder().Host(host).Add(support::Board(0, "B0")).Build();
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// On a terminal the line shows at the first cycle, then at most every
// 250 ms, and at once after any other text cleared it.
TEST(RunOutput, ShowsTheProgressLineAtItsCadenceAndClearsItForOtherText) {
  // The trace at the 250 ms cadence: the line draws at 0 ms and at 250 ms, and stays quiet at 249
  // ms. Line clears it, so 260 ms draws again after only 10 ms. 509 ms is 249 ms after 260 ms and
  // stays quiet, the Wait at 600 ms draws nothing, and 1500 ms draws "cycle 6". RunEnded clears
  // the line. Without a terminal, nothing reaches stderr.
  struct TRow {
    TStep step;
    int64_t elapsedMs;
    std::string err;  // what the step adds to stderr
  };
  // clang-format off
  const TRow rows[] = {
      {TStep::Cycle, 0,   "\rcycle 1, 0:00:00 elapsed, 0 wrong\033[K"},
      {TStep::Cycle, 249, ""},
      {TStep::Cycle, 250, "\rcycle 3, 0:00:00 elapsed, 0 wrong\033[K"},
      {TStep::Line,  250, "\r\033[K"},
      {TStep::Cycle, 260, "\rcycle 4, 0:00:00 elapsed, 0 wrong\033[K"},
      {TStep::Cycle, 509, ""},
      {TStep::Wait,  600, ""},
      {TStep::Cycle, 1500, "\rcycle 6, 0:00:01 elapsed, 0 wrong\033[K"},
      {TStep::End,   1500, "\r\033[K"},
  };
  // clang-format on
  for (const bool terminal : {true, false}) {
    support::TFakeStream out;
    support::TFakeStream err;
    cli::TStreams streams(out.file, err.file);
    const cli::TOptions options;
    cli::TRunOutput output(streams, options, terminal);
    cli::TRunRecord run = OneBoardRun("h");
    output.RunStarted(run);
    for (const TRow& row : rows) {
      const size_t before = err.text.size();
      const int64_t elapsedNs = row.elapsedMs * NsPerMs;
      switch (row.step) {
        case TStep::Cycle:
          // Each cycle step raises the count, so the drawn line shows which cycle drew it.
          ++run.boards[0].cycles;
          output.CycleDone(run, cli::TCycleReport{}, elapsedNs);
          break;
        case TStep::Wait:
          output.Waiting(run, elapsedNs);
          break;
        case TStep::Line:
          // The text goes to stdout in both modes; only the clearing goes to stderr.
          output.Line("Error, FIFO has wrong amount of data: 5 != 8");
          break;
        case TStep::End:
          output.RunEnded(run);
          break;
      }
      EXPECT_EQ(err.text.substr(before), terminal ? row.err : "")
          << row.elapsedMs << (terminal ? " on a terminal" : "");
    }
    EXPECT_THAT(out.text, testing::StartsWith("Error, FIFO has wrong amount of data: 5 != 8\n"));
    EXPECT_FALSE(streams.Failed());
  }
}

// The report is rewritten off the run thread once a minute has passed since
// its last write, at a cycle's end or during a wait; the writer's last
// snapshot is on disk once the output is gone.
TEST(RunOutput, RewritesTheReportAMinuteAfterItsLastWrite) {
  // Writes land at 60000 ms after the start write, but not at 59999 ms, and a Wait can trigger
  // them too. The minute runs from the last write, so after the write at 90000 ms the call at
  // 149999 ms does nothing and the one at 150000 ms writes.
  struct TCall {
    TStep step;
    int64_t elapsedMs;
    std::string host;
  };
  struct TRow {
    const char* name;
    std::vector<TCall> calls;
    std::string host;  // on the page in the end
  };
  // clang-format off
  const TRow rows[] = {
      {"before the minute",     {{TStep::Cycle, 59'999, "host-1"}},                                 "host-start"},
      {"at the minute",         {{TStep::Cycle, 60'000, "host-1"}},                                 "host-1"},
      {"in a wait",             {{TStep::Wait,  60'000, "host-1"}},                                 "host-1"},
      {"from the last write",   {{TStep::Cycle, 90'000, "host-1"}, {TStep::Cycle, 149'999, "host-2"}}, "host-1"},
      {"the next minute",       {{TStep::Cycle, 90'000, "host-1"}, {TStep::Wait,  150'000, "host-2"}}, "host-2"},
  };
  // clang-format on
  int n = 0;
  for (const TRow& row : rows) {
    const std::string path = support::ScratchFolder() + "cadence-" + std::to_string(++n) + ".html";
    support::TFakeStream out;
    support::TFakeStream err;
    cli::TStreams streams(out.file, err.file);
    cli::TOptions options;
    options.reportPath = path;
    {
      // Output is scoped so that it is gone, with its writer's last snapshot on disk, before the
      // page is read back. No RunEnded is called, so the page shows the last rewrite.
      cli::TRunOutput output(streams, options, false);
      ASSERT_FALSE(output.Prepare());
      cli::TRunRecord run = OneBoardRun("host-start");
      output.RunStarted(run);
      ASSERT_FALSE(output.StartError());
      for (const TCall& call : row.calls) {
        // Setting the host before each call lets the page show which call's snapshot was written.
        run.host = call.host;
        if (call.step == TStep::Cycle) {
          output.CycleDone(run, cli::TCycleReport{}, call.elapsedMs * NsPerMs);
        } else {
          output.Waiting(run, call.elapsedMs * NsPerMs);
        }
      }
    }
    SCOPED_TRACE(row.name);
    const std::string page = Read(path);
    for (const char* host : {"host-start", "host-1", "host-2"}) {
      // Exactly one of the three hosts must be on the page.
      EXPECT_EQ(page.find(host) != std::string::npos, host == row.host) << host;
    }
    EXPECT_EQ(err.text, "");
  }
}

// A record lost at the end is told on stderr, and the summary written after
// it gives no verdict.
TEST(RunOutput, ALostReportAtTheEndLeavesTheSummaryWithoutAVerdict) {
  const std::string folder = support::ScratchFolder() + "lost-report/";
  std::filesystem::create_directories(folder);
  support::TFakeStream out;
  support::TFakeStream err;
  cli::TStreams streams(out.file, err.file);
  cli::TOptions options;
  options.reportPath = folder + "r.html";
  cli::TRunOutput output(streams, options, false);
  ASSERT_FALSE(output.Prepare());
  cli::TRunRecord run = OneBoardRun("h");
  // With one cycle and no wrong count, the board would pass, so only the lost record can remove
  // the verdict.
  run.boards[0].cycles = 1;
  output.RunStarted(run);
  ASSERT_FALSE(output.StartError());
  // Removing the folder after a successful start makes the final write fail.
  std::filesystem::remove_all(folder);
  run.endReason = cli::TEndReason::Cycles;
  output.RunEnded(run);
  EXPECT_TRUE(streams.Failed());
  // The message begins with the program's name and the path it could not write.
  EXPECT_THAT(err.text, testing::StartsWith("fifo-depth-check: cannot write '" + folder));
  EXPECT_THAT(out.text, testing::EndsWith("NO VERDICT: output was lost\n"));
}

}  // namespace

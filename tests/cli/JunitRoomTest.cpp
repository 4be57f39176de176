#include "JunitRoom.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "JunitReport.h"
#include "LineFormat.h"
#include "RunRecordBuilder.h"

namespace {

// The lines of a long shortfall as the cycle writes them: the count line,
// 32 readings, beyond-depth reads past the log's bound, the skip line.
std::vector<std::string> LongCycleLines() {
  std::vector<std::string> lines = {acquisition::WrongCountLine(4000000000u, 16)};
  for (int32_t i = 0; i < 32; ++i) {
    lines.push_back(acquisition::SampleLine(i, 0x7FFF8000u, U'\u066B'));
  }
  for (int32_t i = 32; i < 48; ++i) {
    lines.push_back(acquisition::BeyondDepthLine(i, 0x00018000u, U'\u066B'));
  }
  lines.push_back(acquisition::SkippingLine(3999999968));
  return lines;
}

// The JUnit file a run ends with, however it went, fits in the room its
// start took: a disk that fills during the run cannot take it.
TEST(JunitRoom, HoldsTheLargestFileARunCanEndWith) {
  struct TRow {
    size_t boards;
    std::string name;    // every board's
    std::string reason;  // how the run ended
    bool answered;       // false: no board ever answered
  };
  // clang-format off
  const TRow rows[] = {
      {1,   "Simulated board 0",                   "cycles",      true },
      {8,   std::string(200, '&'),                 "signal",      true },
      {8,   "<&\"'> \xFF\xFE",                     "write error", false},
      {128, "Rack A slot 1",                       "duration",    true },
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.boards);
    support::TRunRecordBuilder start;
    start.Host("station-4").Planned(1000000, 8LL * 3'600'000);
    for (size_t b = 0; b < row.boards; ++b) {
      start.Add(support::Board(static_cast<int32_t>(b), row.name));
    }
    const cli::TRunRecord begun = start.Build();
    cli::TRunRecord ended = begun;
    ended.endUtc = "2026-12-16T13:36:20.123Z";
    ended.endReason = cli::EndReasonFromWord(row.reason);
    ended.stopSignal = SIGHUP;
    ended.durationSeconds = 28800.5;
    ended.skippedBoundaries = 123456789;
    for (cli::TBoardRecord& board : ended.boards) {
      board.cycles = board.wrongCount = board.shortfalls = 987654321012;
      board.rangeErrors = 5000000000;
      board.seconds = 28000.25;
      board.data.requireToggling = 0xFFFF;
      board.data.maxRepeats = 3;
      board.data.noAnswer = row.answered ? 0 : board.cycles;
      board.data.wrongRanges.fill(600000000);
      board.data.channels.assign(
          cli::MaxDataChannels,
          cli::TChannelData{.samples = 10, .changed = 0x00F0, .longestRepeat = 99999});
      for (int64_t k = 1; k <= 5; ++k) {
        board.firstWrong.push_back({.cycle = k * 100000000,
                                    .secondsSinceStart = k * 5000.125,
                                    .count = 4000000000u,
                                    .expected = 16,
                                    .lines = LongCycleLines(),
                                    .startUtc = "2026-12-16T09:36:20.123Z"});
      }
    }
    const size_t room = cli::JunitRoom(begun);
    const size_t final = cli::JunitXml(ended).size();
    EXPECT_GE(room, final);
    // And not a wasteful guess: within the margin of twice the file.
    EXPECT_LT(room, 2 * final + 4096 + 512 * row.boards);
    EXPECT_GT(room, cli::JunitXml(begun).size());
  }
}

}  // namespace

#include "CycleReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RunRecordBuilder.h"

namespace {

// The record and the report of one cycle: its count tallied, its words
// judged only with the data checks on, and the report's duration the
// measured read time, else the whole cycle.
TEST(RecordCycle, CountsTheCycleAndReportsItOnce) {
  struct TRow {
    bool checkData;
    uint32_t count;
    int64_t readNs;
    int64_t wrong;
    int64_t rangeErrors;  // one word of the two carries range code 6
    int64_t durationNs;
  };
  // clang-format off
  const TRow rows[] = {
      {true,  2, 1'500, 0, 1, 1'500},
      {true,  1, -1,    1, 0, 9'000},  // the word under code 6 is past the readout
      {false, 2, -1,    0, 0, 9'000},
      {false, 3, -1,    1, 0, 9'000},
  };
  // clang-format on
  for (const TRow& row : rows) {
    cli::TBoardRecord record = support::Board(0, "", 4);
    const std::vector<uint32_t> words = {1u << 16, 6u << 16};
    const std::vector<std::string> lines = {"Error, FIFO has wrong amount of data"};
    const cli::TFinishedCycle cycle{
        .position = 2,
        .startUtcNs = 1'797'399'380'123'000'000,
        .sinceStartNs = 2'500'000'000,
        .lengthNs = 9'000,
        .outcome = {row.count, 2},
        .config = 0,
        .words = words,
        .lines = lines,
        .readNs = row.readNs
    };
    const cli::TCycleReport report = cli::RecordCycle(record, cycle, row.checkData);
    SCOPED_TRACE(testing::Message() << row.checkData << " " << row.count);
    EXPECT_EQ(record.cycles, 5);
    EXPECT_EQ(record.wrongCount, row.wrong);
    EXPECT_EQ(record.shortfalls + record.excesses, row.wrong);
    EXPECT_DOUBLE_EQ(record.seconds, 9e-6);
    EXPECT_EQ(record.rangeErrors, row.rangeErrors);
    EXPECT_EQ(report.position, 2u);
    EXPECT_EQ(report.cycle, 5);
    EXPECT_DOUBLE_EQ(report.secondsSinceStart, 2.5);
    EXPECT_EQ(report.rangeErrors, row.rangeErrors);
    EXPECT_EQ(report.durationNs, row.durationNs);
    EXPECT_EQ(report.words.data(), words.data());
    ASSERT_EQ(record.firstWrong.size(), static_cast<size_t>(row.wrong));
    if (row.wrong > 0) {
      const cli::TWrongCycle& kept = record.firstWrong[0];
      EXPECT_EQ(kept.cycle, 5);
      EXPECT_DOUBLE_EQ(kept.secondsSinceStart, 2.5);
      EXPECT_EQ(kept.lines, lines);
      EXPECT_EQ(kept.startUtc, "2026-12-16T05:36:20.123Z");
    }
  }
}

}  // namespace

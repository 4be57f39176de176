#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "Report.h"

using cli::TOptions;
using cli::TSummary;

namespace {

TEST(SummaryText, GivesEachFigureOnItsOwnLine) {
  struct Row {
    TSummary summary;
    std::string text;
  };
  // clang-format off
  const Row rows[] = {
      {{1, 0, 0, 0, false},
       "cycles run: 1\nwrong count: 0\nshortfalls: 0\nexcesses: 0\n"},
      {{9000000000, 7, 3, 4, false},
       "cycles run: 9000000000\nwrong count: 7\nshortfalls: 3\nexcesses: 4\n"},
      {{0, 0, 0, 0, true},
       "cycles run: 0\nwrong count: 0\nshortfalls: 0\nexcesses: 0\nstopped early by a signal\n"},
  };
  // clang-format on
  for (const Row& row : rows) {
    EXPECT_EQ(cli::SummaryText(row.summary), row.text);
  }
}

TEST(SummaryJson, IsOneObjectOnOneLine) {
  struct Row {
    TSummary summary;
    TOptions options;
    std::string json;
  };
  // clang-format off
  const Row rows[] = {
      {{10, 0, 0, 0, false}, {},
       R"({"cycles":10,"wrong_count":0,"shortfalls":0,"excesses":0,"interrupted":false,"board":0,"range":1,"differential":false})"},
      {{5, 3, 1, 2, true}, {.board = 12, .rangeCode = 7, .differential = true},
       R"({"cycles":5,"wrong_count":3,"shortfalls":1,"excesses":2,"interrupted":true,"board":12,"range":7,"differential":true})"},
  };
  // clang-format on
  for (const Row& row : rows) {
    EXPECT_EQ(cli::SummaryJson(row.summary, row.options), row.json + "\n");
  }
}

TEST(ProgressText, ShowsTheLimitsThatWereGiven) {
  struct Row {
    TSummary soFar;
    TOptions options;
    int64_t elapsedNs;
    std::string text;
  };
  // clang-format off
  const Row rows[] = {
      {{12, 1, 1, 0}, {.cycles = 100},                       5'000'000'000, "cycle 12 of 100, 1 wrong"},
      {{12, 0, 0, 0}, {.durationMs = 60'000},                1'999'999'999, "cycle 12, 1 s of 60 s, 0 wrong"},
      {{3, 2, 0, 2},  {.cycles = 9, .durationMs = 3'600'000}, 300'000'000,  "cycle 3 of 9, 0 s of 3600 s, 2 wrong"},
  };
  // clang-format on
  for (const Row& row : rows) {
    EXPECT_EQ(cli::ProgressText(row.soFar, row.options, row.elapsedNs), row.text);
  }
}

TEST(ExitStatus, IsNeverZeroForLostOutputOrASignal) {
  struct Row {
    TSummary summary;
    int signal;
    bool writeFailed;
    int status;
  };
  // clang-format off
  const Row rows[] = {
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
  for (const Row& row : rows) {
    EXPECT_EQ(cli::ExitStatus(row.summary, row.signal, row.writeFailed), row.status)
        << row.summary.wrongCount << " " << row.signal << " " << row.writeFailed;
  }
}

}  // namespace

#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RunRecordBuilder.h"
#include "StopText.h"

namespace {

cli::TRunRecord Stopped(const std::string& reason, std::optional<int64_t> cycles,
                        std::optional<int64_t> durationMs, int64_t done, double seconds) {
  return support::TRunRecordBuilder()
      .EndReason(reason)
      .StopSignal(reason == "signal" ? SIGTERM : 0)
      .Planned(cycles, durationMs)
      .Duration(seconds)
      .Add(support::Board(0, "", done))
      .Add(support::Board(1, "", done > 0 ? done - 1 : 0))  // stopped between the two boards
      .Build();
}

TEST(StopText, SaysWhatStoppedTheRunAndWhatWasDoneOfWhatWasPlanned) {
  struct TRow {
    cli::TRunRecord run;
    std::optional<std::string> stopped;
    std::string planned;
  };
  // clang-format off
  const TRow rows[] = {
      {Stopped("signal",      std::nullopt, 3'600'000,    17, 1.74),   "stopped by SIGTERM after 1.7 s of 1 h",                      "1 h"},
      {Stopped("write error", 1000,         std::nullopt, 12, 1.2),    "stopped by a write error after 12 of 1000 cycles",            "1000 cycles"},
      {Stopped("signal",      5,            900'000,      3,  61.05),  "stopped by SIGTERM after 3 of 5 cycles and 61.0 s of 15 min", "5 cycles or 15 min, whichever comes first"},
      {Stopped("signal",      1,            90'000,       0,  0.0),    "stopped by SIGTERM after 0 of 1 cycles and 0.0 s of 90 s",    "1 cycle or 90 s, whichever comes first"},
      {Stopped("signal",      std::nullopt, std::nullopt, 1,  0.25),   "stopped by SIGTERM after 1 cycle and 0.2 s",                 ""},
      {Stopped("cycles",      10,           std::nullopt, 10, 1.0),    std::nullopt,                                                 "10 cycles"},
      {Stopped("duration",    std::nullopt, 60'000,       600, 60.0),  std::nullopt,                                                 "1 min"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(cli::StopText(row.run), row.stopped) << cli::EndReasonWord(row.run.endReason);
    EXPECT_EQ(cli::Stopped(row.run), row.stopped.has_value());
    EXPECT_EQ(cli::PlannedText(row.run), row.planned);
  }
}

}  // namespace

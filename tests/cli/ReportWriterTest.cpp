#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ReportWriter.h"
#include "RunRecordBuilder.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

cli::TRunRecord RunOn(const std::string& host) {
  return support::TRunRecordBuilder().Host(host).Add(support::Board(0, "B0")).Build();
}

// The rewrite on the writer's thread renders what the run was when it was
// asked for; the write at the end comes after it, whatever its timing.
TEST(ReportWriter, WritesSnapshotsInTheirOrderAndTheLastOneWins) {
  const fs::path folder = support::NewScratchFolder("report-writer");
  const fs::path path = folder / "r.html";
  {
    cli::TReportWriter writer(path.string(), 1);
    ASSERT_EQ(writer.WriteNow(RunOn("start-host")), std::nullopt);
    EXPECT_THAT(Read(path), HasSubstr("start-host"));
    for (int i = 0; i < 50; ++i) {
      writer.AddCycle(0, 0.1 * i, 16, 16, {});
      writer.WriteSoon(RunOn("soon-" + std::to_string(i)));
    }
    ASSERT_EQ(writer.WriteNow(RunOn("end-host")), std::nullopt);
    EXPECT_THAT(Read(path), HasSubstr("end-host"));
    EXPECT_EQ(writer.TakeError(), std::nullopt);
  }
  EXPECT_THAT(Read(path), HasSubstr("end-host"));  // no snapshot written after the end
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A rewrite that fails on the writer's thread is told once.
  fs::remove_all(folder);
  cli::TReportWriter lost(path.string(), 1);
  lost.WriteSoon(RunOn("lost"));
  std::optional<std::string> error;
  for (int i = 0; i < 500 && !error; ++i) {
    usleep(2000);
    error = lost.TakeError();
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, HasSubstr("No such file or directory"));
  EXPECT_EQ(lost.TakeError(), std::nullopt);
}

}  // namespace

// The shared append of the trace and the event log: a text cut short is
// taken back only while the bytes at the file's end are its own, under
// each of the two rules; another writer's line is never cut.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ScratchFolder.h"
#include "WholeAppend.h"

namespace {

using namespace common;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void Append(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

enum class TRule { SizeBefore, FromEnd };

TEST(WholeAppend, TakesBackOnlyItsOwnCutText) {
  struct TRow {
    const char* name;
    TRule rule;
    std::string other;  // appended by another descriptor after the cut text
    std::string expected;
  };
  // clang-format off
  const TRow rows[] = {
    {"size before, alone",         TRule::SizeBefore, "",      "old\n"            },
    {"size before, another line",  TRule::SizeBefore, "his\n", "old\ncut-pahis\n"},
    {"from the end, alone",        TRule::FromEnd,    "",      "old\n"            },
    {"from the end, another line", TRule::FromEnd,    "his\n", "old\ncut-pahis\n"},
  };
  // clang-format on
  const std::string folder = support::NewScratchFolder("whole-append");
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/" + std::to_string(n++);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    Append(fd, "old\n");
    const off_t before = 4;
    const std::string cut = "cut-pa";  // what the disk took of "cut-part\n"
    Append(fd, cut);
    if (!row.other.empty()) {
      const int other = open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(other, 0);
      Append(other, row.other);
      close(other);
    }
    if (row.rule == TRule::SizeBefore) {
      common::TakeBackToSizeBefore(fd, before, cut.size());
    } else {
      common::TakeBackFromEnd(fd, cut.size());
    }
    close(fd);
    EXPECT_EQ(Contents(path), row.expected);
  }
}

// Under a file size limit the text goes out in part and the failure is
// the limit's, with how much the file took.
TEST(WholeAppend, TellsTheFailureAndWhatTheFileTook) {
  const std::string path = support::NewScratchFolder("whole-append-limit") + "/limited";
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 10;
        setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int again = 0;
        const common::TAppended appended =
            common::AppendWhole(fd, "0123456789abcdef\n", EIO, [&](int, size_t) {
              ++again;
              return false;
            });
        _exit(appended.error == EFBIG && appended.done == 10 && again == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents(path), "0123456789");
}

}  // namespace

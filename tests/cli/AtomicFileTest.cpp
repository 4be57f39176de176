#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "AtomicFile.h"
#include "RunFiles.h"
#include "ScratchFolder.h"

using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// The text what returns in a forked child, sent back through a pipe, and
// the child's exit status (0 once the text is sent whole); what may end the
// child itself with another status when its setting up fails.
struct TChildError {
  std::string text;
  int status = -1;
};

TChildError ErrorOfAChild(const std::function<std::string()>& what) {
  TChildError result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return result;
  }
  const pid_t child = fork();
  if (child < 0) {
    return result;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    const std::string error = what();
    const bool written =
        write(pipeEnds[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
    _exit(written ? 0 : 3);
  }
  close(pipeEnds[1]);
  char chunk[256];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
    result.text.append(chunk, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  if (waitpid(child, &result.status, 0) != child) {
    result.status = -1;
  }
  return result;
}

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = support::NewScratchFolder("atomic-file"); }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndLeavesNothingBeside) {
  const fs::path path = folder_ / "report.html";
  Write(path, std::string(10000, 'x'));
  const std::string text = std::string("first line\n") + '\0' + "\xFF and the rest";
  EXPECT_EQ(common::WriteFileAtomically(path.string(), text), std::nullopt);
  EXPECT_EQ(Read(path), text);
  EXPECT_EQ(common::WriteFileAtomically(path.string(), ""), std::nullopt);
  EXPECT_EQ(Read(path), "");
  EXPECT_EQ(Names(), std::set<std::string>{"report.html"});

  // The temporary's name stays within the file system's limit however long the name is.
  const std::string longest(255, 'n');
  EXPECT_EQ(common::WriteFileAtomically((folder_ / longest).string(), text), std::nullopt);
  EXPECT_EQ(Read(folder_ / longest), text);
  EXPECT_EQ(Names(), (std::set<std::string>{"report.html", longest}));
}

TEST_F(AtomicFileTest, FailsNamingThePathAndTheReasonAndChangesNothing) {
  Write(folder_ / "plain-file", "keep");
  fs::create_directory(folder_ / "folder");
  Write(folder_ / "folder" / "inside", "keep");
  struct TRow {
    std::string path;
    std::string reason;
  };
  // clang-format off
  const TRow rows[] = {
      {(folder_ / "missing" / "report.html").string(),    "No such file or directory"},
      {(folder_ / "plain-file" / "report.html").string(), "Not a directory"},
      {(folder_ / "folder").string(),                     "Is a directory"},  // the rename fails
      {"/proc/report.html",                               "No such file or directory"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::optional<std::string> error = common::WriteFileAtomically(row.path, "new text");
    ASSERT_TRUE(error.has_value()) << row.path;
    EXPECT_THAT(*error, HasSubstr(row.path));
    EXPECT_THAT(*error, HasSubstr(row.reason));
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"folder", "plain-file"}));
  EXPECT_EQ(Read(folder_ / "plain-file"), "keep");
  EXPECT_EQ(Read(folder_ / "folder" / "inside"), "keep");
}

// A file size limit makes write() itself fail part way, as a full disk would.
// In a child with SIGXFSZ at its default, as a shell's `ulimit -f` leaves it:
// the program's own first step makes the limit a write error.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileWhole) {
  const fs::path path = folder_ / "events.xml";
  Write(path, "old and whole");
  const TChildError error = ErrorOfAChild([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
      _exit(2);
    }
    cli::TakeFileSizeLimitAsWriteError();
    return common::WriteFileAtomically(path.string(), std::string(100000, 'n'))
        .value_or("no error");
  });
  const int status = error.status;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit status") << " " << status;
  EXPECT_THAT(error.text, HasSubstr(path.string()));
  EXPECT_THAT(error.text, HasSubstr("File too large"));
  EXPECT_EQ(Read(path), "old and whole");
  EXPECT_EQ(Names(), std::set<std::string>{"events.xml"});
}

// Root writes anywhere, so as root the write runs in a child that has
// given up root for the unprivileged "nobody" (65534).
TEST_F(AtomicFileTest, FailsInAFolderItMayNotWrite) {
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  const std::string path = (folder_ / "report.html").string();
  const TChildError error = ErrorOfAChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(2);
    }
    return common::WriteFileAtomically(path, "text").value_or("no error");
  });
  ASSERT_TRUE(WIFEXITED(error.status) && WEXITSTATUS(error.status) == 0) << error.status;
  EXPECT_THAT(error.text, HasSubstr("Permission denied"));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace

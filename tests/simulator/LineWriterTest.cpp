// The trace writer never blocks and never kills the program it is in: each
// case runs in a child process of its own (signals, limits, closed
// descriptors) and must end there normally, with at most one report.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "LineWriter.h"
#include "ScratchFolder.h"

namespace {

using namespace simulator;

class LineWriterTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = support::NewScratchFolder("line-writer"); }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::string Fifo() const {
    const std::string path = Path("fifo");
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  static std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string folder_;
};

// In the child: a failed check ends it with status 1 instead of 0.
void Require(bool condition) {
  if (!condition) {
    _exit(1);
  }
}

// The one report a failed write gives, as a regular expression.
std::string Report(const std::string& path, const std::string& reason) {
  // The path is quoted as the check quotes file names; the test's own are
  // plain, so only the quotes are added.
  return "^tarnix simulator: '" + path + "': cannot write the trace \\(" + reason +
         "\\); the trace stops\n$";
}

TEST_F(LineWriterTest, FifoWithoutReaderIsReportedAtOnce) {
  const std::string fifo = Fifo();
  TLineWriter writer;
  EXPECT_EQ(writer.Open(fifo),
            "'" + fifo + "': cannot be opened for the trace (nothing reads the FIFO)");
  EXPECT_FALSE(writer.On());
}

TEST_F(LineWriterTest, ReaderThatGoesAwayStopsTheTraceWithoutSigpipe) {
  const std::string fifo = Fifo();
  EXPECT_EXIT(
      {
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        TLineWriter writer;
        Require(writer.Open(fifo).empty());
        writer.Write("one\n");
        close(reader);
        writer.Write("two\n");
        writer.Write("three\n");
        Require(!writer.On());
        _exit(0);
      },
      testing::ExitedWithCode(0), Report(fifo, "Broken pipe"));
}

TEST_F(LineWriterTest, SigpipeAlreadyPendingIsLeftPending) {
  const std::string fifo = Fifo();
  EXPECT_EXIT(
      {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        raise(SIGPIPE);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        TLineWriter writer;
        Require(writer.Open(fifo).empty());
        close(reader);
        writer.Write("one\n");
        sigset_t pending;
        sigpending(&pending);
        Require(sigismember(&pending, SIGPIPE) == 1);
        _exit(0);
      },
      testing::ExitedWithCode(0), Report(fifo, "Broken pipe"));
}

TEST_F(LineWriterTest, ReaderThatTakesNothingDoesNotBlock) {
  const std::string fifo = Fifo();
  EXPECT_EXIT(
      {
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        TLineWriter writer;
        Require(writer.Open(fifo).empty());
        const std::string line(100, 'x');
        for (int i = 0; i < 100000 && writer.On(); ++i) {
          writer.Write(line + "\n");
        }
        Require(!writer.On());
        close(reader);
        _exit(0);
      },
      testing::ExitedWithCode(0), Report(fifo, "nothing took a line for 0.5 s"));
}

TEST_F(LineWriterTest, FullDeviceIsReportedOnce) {
  EXPECT_EXIT(
      {
        TLineWriter writer;
        Require(writer.Open("/dev/full").empty());
        writer.Write("one\n");
        writer.Write("two\n");
        Require(!writer.On());
        _exit(0);
      },
      testing::ExitedWithCode(0), Report("/dev/full", "No space left on device"));
}

TEST_F(LineWriterTest, LineThatDoesNotFitLeavesNoPartOfItself) {
  // A file size limit cuts a write short the way a filling disk does; its
  // SIGXFSZ, at the default a shell leaves, does not end the program.
  const std::string path = Path("trace");
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 400;  // also the report's
        setrlimit(RLIMIT_FSIZE, &limit);
        TLineWriter writer;
        Require(writer.Open(path).empty());
        const std::string line = std::string(159, 'x') + "\n";
        for (int i = 0; i < 5; ++i) {
          writer.Write(line);
        }
        Require(!writer.On());
        _exit(0);
      },
      testing::ExitedWithCode(0),
      Report(path, "File too large: over the file size limit \\(ulimit -f\\)"));
  EXPECT_EQ(Contents(path), std::string(159, 'x') + "\n" + std::string(159, 'x') + "\n");
}

TEST_F(LineWriterTest, NeverTakesAStandardDescriptorsPlace) {
  const std::string path = Path("trace");
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        TLineWriter writer;
        Require(writer.Open(path).empty());
        writer.Write("line\n");
        Require(writer.On());
        Require(fcntl(STDIN_FILENO, F_GETFD) == -1 && fcntl(STDOUT_FILENO, F_GETFD) == -1);
        // The descriptor it holds is closed on exec.
        bool found = false;
        for (int fd = 3; fd < 256; ++fd) {
          char target[4096] = {};
          const std::string link = "/proc/self/fd/" + std::to_string(fd);
          if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) {
            found = true;
            Require((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
          }
        }
        Require(found);
        _exit(0);
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(Contents(path), "line\n");
}

TEST_F(LineWriterTest, OpenAboveStandardMovesTheDescriptor) {
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        close(STDERR_FILENO);
        const int fd = OpenAboveStandard("/dev/null", O_RDONLY);
        Require(fd > STDERR_FILENO);
        Require((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
        Require(fcntl(STDIN_FILENO, F_GETFD) == -1 && fcntl(STDERR_FILENO, F_GETFD) == -1);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

#include "LineWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "WholeAppend.h"

namespace simulator {

namespace {

constexpr int Stalled = -1;  // WriteWhole: no reader took the line in time

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string StallSeconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d s", ms / 1000, ms % 1000 / 100);
  return text;
}

}  // namespace

TLineWriter::TLineWriter(std::string what, int stallMs)
    : what_(std::move(what)), stallMs_(stallMs) {}

TLineWriter::~TLineWriter() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::string TLineWriter::Open(const std::string& path) {
  // Non-blocking, so that a FIFO without a reader fails at once (ENXIO)
  // instead of holding the program before its first call returns.
  const int fd = OpenAboveStandard(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    const bool fifo = stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    const std::string reason =
        error == ENXIO && fifo ? "nothing reads the FIFO" : std::strerror(error);
    return Quoted(path) + ": cannot be opened for the " + what_ + " (" + reason + ")";
  }
  struct stat status {};
  regular_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  limited_ = regular_ && FileSizeLimited();
  path_ = path;
  fd_ = fd;
  return {};
}

bool TLineWriter::Write(std::string_view line) {
  if (fd_ < 0) {
    return false;
  }
  const int error = WriteWhole(line);
  if (error != 0) {
    Fail(error);
    return false;
  }
  return true;
}

int TLineWriter::WriteWhole(std::string_view line) {
  // Only pipes and devices raise SIGPIPE; a regular file spares the two
  // mask changes.
  TSigpipeBlock block(!regular_);
  TSigxfszBlock size(limited_);
  // A full pipe: wait for the reader, but not for ever; the wait starts
  // again whenever the reader has taken more of the line.
  int64_t deadline = -1;
  size_t doneAtDeadline = 0;
  bool stalled = false;
  const auto waitForReader = [&](int error, size_t done) {
    if (error != EAGAIN && error != EWOULDBLOCK) {
      return false;
    }
    const int64_t now = NowMs();
    if (deadline < 0 || done != doneAtDeadline) {
      deadline = now + stallMs_;
      doneAtDeadline = done;
    }
    if (now < deadline) {
      pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, static_cast<int>(deadline - now));
      return true;
    }
    stalled = true;
    return false;
  };
  const common::TAppended appended = common::AppendWhole(fd_, line, EIO, waitForReader);
  if (stalled) {
    return Stalled;
  }
  if (appended.error == EPIPE) {
    block.Raised();
  }
  if (appended.error == EFBIG) {
    size.Raised();
  }
  // What a short write put out of this line is taken back, as long as
  // nobody else has appended since: the file ends with whole lines. When
  // the cut line stays, the report still says why.
  if (appended.error != 0 && regular_) {
    common::TakeBackFromEnd(fd_, appended.done);
  }
  return appended.error;
}

void TLineWriter::Fail(int error) {
  const std::string reason = error == Stalled ? "nothing took a line for " + StallSeconds(stallMs_)
                                              : WriteErrorText(error);
  ReportError(Quoted(path_) + ": cannot write the " + what_ + " (" + reason + "); the " + what_ +
              " stops");
  close(fd_);
  fd_ = -1;
}

}  // namespace simulator

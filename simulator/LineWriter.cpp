#include "LineWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  size_t done = 0;
  int64_t deadline = -1;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      deadline = -1;
      continue;
    }
    const int error = n == 0 ? EIO : errno;
    if (error == EINTR) {
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // A full pipe: wait for the reader, but not for ever.
      const int64_t now = NowMs();
      if (deadline < 0) {
        deadline = now + stallMs_;
      }
      if (now < deadline) {
        pollfd ready{fd_, POLLOUT, 0};
        poll(&ready, 1, static_cast<int>(deadline - now));
        continue;
      }
      return Stalled;
    }
    if (error == EPIPE) {
      block.Raised();
    }
    if (error == EFBIG) {
      size.Raised();
    }
    // What a short write put out of this line is taken back, as long as
    // nobody else has appended since: the file ends with whole lines.
    struct stat status {};
    if (done > 0 && regular_ && fstat(fd_, &status) == 0 &&
        lseek(fd_, 0, SEEK_CUR) == status.st_size) {
      if (ftruncate(fd_, status.st_size - static_cast<off_t>(done)) != 0) {
        // The cut line stays; the report below still says why.
      }
    }
    return error;
  }
  return 0;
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

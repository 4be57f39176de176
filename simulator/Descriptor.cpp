#include "Descriptor.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace simulator {

int OpenAboveStandard(const char* path, int flags, mode_t mode) {
  const int fd = open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

TSigpipeBlock::TSigpipeBlock(bool on) : on_(on) {
  if (!on_) {
    return;
  }
  sigemptyset(&pipe_);
  sigaddset(&pipe_, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

TSigpipeBlock::~TSigpipeBlock() {
  if (!on_) {
    return;
  }
  if (raised_ && !wasPending_) {
    // The write's SIGPIPE is pending for this thread: take it before
    // unblocking, without waiting.
    const timespec now{};
    while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void ReportError(std::string_view message) {
  const std::string line = "tarnix simulator: " + std::string(message) + "\n";
  const int saved = errno;
  TSigpipeBlock block(true);
  ssize_t n = 0;
  while ((n = write(STDERR_FILENO, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  if (n < 0 && errno == EPIPE) {
    block.Raised();
  }
  errno = saved;
}

}  // namespace simulator

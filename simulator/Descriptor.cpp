/*
 * Support for the library's own files and messages inside a host program. It opens descriptors
 * above the standard three with close-on-exec and reads the file size limit. TSignalBlock blocks
 * SIGPIPE or SIGXFSZ around a write and swallows only the signal that write raised. ReportError
 * uses both to put one escaped line on standard error without disturbing errno.
 */
#include "Descriptor.h"

#include "ShellQuoted.h"
#include "TextCodec.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace simulator {

int OpenAboveStandard(const char* path, int flags, mode_t mode) {
  const int fd = open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  // The low descriptor is closed after the duplicate is made, and errno from fcntl is restored, so
  // a failure reads as the dup's.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

TSignalBlock::TSignalBlock(int signal, bool on) : on_(on) {
  if (!on_) {
    return;
  }
  sigemptyset(&signal_);
  sigaddset(&signal_, signal);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // Sampled before blocking, so the destructor never consumes a signal that was already pending
  // for another cause.
  wasPending_ = sigismember(&pending, signal) == 1;
  pthread_sigmask(SIG_BLOCK, &signal_, &old_);
}

TSignalBlock::~TSignalBlock() {
  if (!on_) {
    return;
  }
  if (raised_ && !wasPending_) {
    // The write's signal is pending for this thread: take it before
    // unblocking, without waiting.
    const timespec now{};
    // A zero timeout returns at once when nothing is pending.
    while (sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

off_t FileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(std::numeric_limits<off_t>::max())) {
    return std::numeric_limits<off_t>::max();
  }
  return static_cast<off_t>(limit.rlim_cur);
}

bool FileSizeLimited() {
  return FileSizeLimit() != std::numeric_limits<off_t>::max();
}

std::string WriteErrorText(int error) {
  if (error == EFBIG) {
    return std::string(std::strerror(error)) + ": over the file size limit (ulimit -f)";
  }
  return std::strerror(error);
}

std::string Quoted(std::string_view text) {
  return acquisition::ShellQuoted(text);
}

void ReportError(std::string_view message) {
  std::string line = "tarnix simulator: ";
  acquisition::ForEachCharacter(message,
                                [&line](std::optional<char32_t> c, std::string_view bytes) {
                                  if (c && *c >= 0x20 && (*c < 0x7F || *c > 0x9F)) {
                                    line.append(bytes);
                                    return;
                                  }
                                  for (const char byte : bytes) {
                                    const auto b = static_cast<unsigned char>(byte);
                                    line += '\\';
                                    line += static_cast<char>('0' + (b >> 6));
                                    line += static_cast<char>('0' + ((b >> 3) & 7));
                                    // Each byte is written as three octal digits, so ESC (27)
                                    // becomes \033.
                                    line += static_cast<char>('0' + (b & 7));
                                  }
                                });
  line += '\n';
  // errno is saved, so a report made between a failing call and its caller's errno check does not
  // change what the caller sees.
  const int saved = errno;
  TSigpipeBlock block(true);
  TSigxfszBlock size(true);
  ssize_t n = 0;
  while ((n = write(STDERR_FILENO, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  if (n < 0 && errno == EPIPE) {
    block.Raised();
  }
  if (n < 0 && errno == EFBIG) {
    size.Raised();
  }
  errno = saved;
}

}  // namespace simulator

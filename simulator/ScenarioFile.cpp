// Reading a scenario file: only a regular file, only up to a bound, and
// without blocking on whatever the path names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Descriptor.h"
#include "ScenarioParser.h"

namespace simulator {

namespace {

TParseResult Refused(const std::string& path, const std::string& what) {
  return TParseResult{std::nullopt, path + ": " + what};
}

std::string TooLarge() {
  return "is larger than " + std::to_string(MaxScenarioBytes >> 20) + " MiB (" +
         std::to_string(MaxScenarioBytes) + " bytes), the bound of a scenario file";
}

class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TParseResult LoadScenarioFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const TDescriptor file(OpenAboveStandard(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (file.Fd() < 0) {
    return Refused(path, std::string("cannot be opened (") + std::strerror(errno) + ")");
  }
  struct stat status {};
  if (fstat(file.Fd(), &status) != 0) {
    return Refused(path, std::string("cannot be opened (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(status.st_mode)) {
    return Refused(path, std::string("cannot be opened (") + std::strerror(EISDIR) + ")");
  }
  if (!S_ISREG(status.st_mode)) {
    return Refused(path, "cannot be opened (not a regular file)");
  }
  if (status.st_size > static_cast<off_t>(MaxScenarioBytes)) {
    return Refused(path, TooLarge());
  }
  // The file may grow after fstat: read one byte past the bound to see it.
  std::string text(static_cast<size_t>(status.st_size) + 1, '\0');
  size_t size = 0;
  while (size <= MaxScenarioBytes) {
    if (size == text.size()) {
      text.resize(std::min(text.size() * 2, MaxScenarioBytes + 1));
    }
    const ssize_t n = read(file.Fd(), text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Refused(path, std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    if (n == 0) {
      break;
    }
    size += static_cast<size_t>(n);
  }
  if (size > MaxScenarioBytes) {
    return Refused(path, TooLarge());
  }
  text.resize(size);
  return ParseScenario(text, path);
}

}  // namespace simulator

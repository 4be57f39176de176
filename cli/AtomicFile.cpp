#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace cli {

namespace {

// Tried names before giving up; another process would have to take each one.
constexpr int NameAttempts = 100;

std::string Reason(int error) {
  return std::generic_category().message(error);
}

std::string Failure(const std::string& path, const std::string& what, int error) {
  return "cannot write " + path + ": " + what + ": " + Reason(error);
}

// Most file systems take names of up to 255 bytes; the suffix must fit too.
constexpr size_t KeptNameBytes = 200;

// A name beside path that no other writer uses: a dot, the start of path's
// own name, the process, a counter and the clock.
std::string TemporaryName(const std::string& path, int attempt) {
  static std::atomic<uint64_t> counter{0};
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = path.substr(nameStart, KeptNameBytes);
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return path.substr(0, nameStart) + "." + name + ".tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" +
         std::to_string((static_cast<uint64_t>(now) + static_cast<uint64_t>(attempt)) % 1000000);
}

bool WriteAll(int fd, std::string_view text, int& error) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      return false;
    }
    // write() returns 0 only for a zero-length request; treat it as no space left.
    if (written == 0) {
      error = ENOSPC;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The rename itself reaches the disk with the folder. The file is in place
// either way, so a folder that cannot be synced is no failure of the write.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view text) {
  if (path.empty()) {
    return "cannot write an empty path";
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < NameAttempts && fd < 0; ++attempt) {
    temporary = TemporaryName(path, attempt);
    // 0666 under the umask, as any file the user creates; never inherited by a child.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      return Failure(path, "cannot create " + temporary, errno);
    }
  }
  if (fd < 0) {
    return Failure(path, "cannot create a temporary file beside it", EEXIST);
  }

  int error = 0;
  std::string step;
  if (!WriteAll(fd, text, error)) {
    step = "write";
  } else if (fsync(fd) != 0) {
    error = errno;
    step = "fsync";
  }
  // close() can report a write the file system deferred (NFS); it counts.
  if (close(fd) != 0 && step.empty()) {
    error = errno;
    step = "close";
  }
  if (step.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    step = "rename";
  }
  if (!step.empty()) {
    unlink(temporary.c_str());
    return Failure(path, step, error);
  }
  SyncFolderOf(path);
  return std::nullopt;
}

}  // namespace cli

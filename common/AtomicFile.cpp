#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "QuotedName.h"

namespace common {

namespace {

// Tried names before giving up; another process would have to take each one.
constexpr int NameAttempts = 100;

std::string Reason(int error) {
  return std::generic_category().message(error);
}

std::string Failure(const std::string& path, const std::string& what, int error) {
  return "cannot write " + QuotedName(path) + ": " + what + ": " + Reason(error);
}

// Most file systems take names of up to 255 bytes; the suffix must fit too.
constexpr size_t KeptNameBytes = 200;

size_t NameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// What every temporary name beside path starts with: a dot, the start of
// path's own name and ".tmp-"; the process id follows.
std::string TemporaryPrefix(const std::string& path) {
  return "." + path.substr(NameStart(path), KeptNameBytes) + ".tmp-";
}

// A name beside path that no other writer uses: the prefix, the process, a
// counter and the clock.
std::string TemporaryName(const std::string& path, int attempt) {
  static std::atomic<uint64_t> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return path.substr(0, NameStart(path)) + TemporaryPrefix(path) + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" +
         std::to_string((static_cast<uint64_t>(now) + static_cast<uint64_t>(attempt)) % 1000000);
}

bool WriteAll(int fd, std::string_view text, off_t offset, int& error) {
  while (!text.empty()) {
    const ssize_t written = pwrite(fd, text.data(), text.size(), offset);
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
    offset += written;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The rename itself reaches the disk with the folder. The file is in place
// either way, so a folder that cannot be synced is no failure of the write.
void SyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

TPendingFile::~TPendingFile() {
  Discard();
}

void TPendingFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temporary_.c_str());
    fd_ = -1;
  }
}

std::optional<std::string> TPendingFile::Start(const std::string& path, std::string_view text,
                                               size_t room) {
  Discard();
  if (path.empty()) {
    return "cannot write an empty path";
  }
  path_ = path;
  int fd = -1;
  for (int attempt = 0; attempt < NameAttempts && fd < 0; ++attempt) {
    temporary_ = TemporaryName(path, attempt);
    // 0666 under the umask, as any file the user creates; never inherited by a child.
    fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      return Failure(path, "cannot create " + QuotedName(temporary_), errno);
    }
  }
  if (fd < 0) {
    return Failure(path, "cannot create a temporary file beside it", EEXIST);
  }
  fd_ = fd;
  int error = 0;
  if (!WriteAll(fd_, text, 0, error)) {
    Discard();
    return Failure(path, "write", error);
  }
  // Blanks after the root element keep the temporary file a whole XML or
  // HTML document; written, not allocated, so every file system counts them.
  const std::string blanks(64 * 1024, ' ');
  for (size_t at = text.size(); at < room;) {
    const size_t part = std::min(blanks.size(), room - at);
    if (!WriteAll(fd_, std::string_view(blanks).substr(0, part), static_cast<off_t>(at), error)) {
      Discard();
      return Failure(path, "cannot take the room the file may need at the end", error);
    }
    at += part;
  }
  return std::nullopt;
}

std::optional<std::string> TPendingFile::Finish(std::string_view text) {
  if (fd_ < 0) {
    return "cannot write " + QuotedName(path_) + ": no temporary file";
  }
  int error = 0;
  std::string step;
  // Written over the first text, not after a cut: the blocks it took stay.
  if (!WriteAll(fd_, text, 0, error)) {
    step = "write";
  } else if (ftruncate(fd_, static_cast<off_t>(text.size())) != 0) {
    error = errno;
    step = "truncate";
  } else if (fsync(fd_) != 0) {
    error = errno;
    step = "fsync";
  }
  // close() can report a write the file system deferred (NFS); it counts.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && step.empty()) {
    error = errno;
    step = "close";
  }
  if (step.empty() && rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = errno;
    step = "rename";
  }
  if (!step.empty()) {
    unlink(temporary_.c_str());
    return Failure(path_, step, error);
  }
  SyncFolderOf(path_);
  return std::nullopt;
}

std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view text) {
  TPendingFile file;
  if (auto error = file.Start(path, text)) {
    return error;
  }
  return file.Finish(text);
}

void RemoveLeftTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) {
      continue;
    }
    // ".<name>.tmp-<pid>-<counter>-<clock>"
    const std::string rest(name.substr(prefix.size()));
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || *end != '-' || pid <= 0 || pid == getpid()) {
      continue;
    }
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

}  // namespace common

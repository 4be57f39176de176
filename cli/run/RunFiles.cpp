#include "RunFiles.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QuotedName.h"
#include "WholeAppend.h"

namespace cli {

std::optional<std::string> FileWriteError(const std::string& path) {
  const auto error = [&](int number) {
    return "cannot write " + common::QuotedName(path) + ": " + std::strerror(number);
  };
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      return error(EISDIR);
    }
    // Renaming a new file over a device or a FIFO would replace it.
    if (!S_ISREG(status.st_mode)) {
      return "cannot write " + common::QuotedName(path) + ": not a regular file";
    }
  } else if (errno != ENOENT) {
    return error(errno);  // a name too long for its folder, a folder that is a file
  }
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string probe = directory + "/.fifo-depth-check-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return error(errno);
  }
  close(fd);
  unlink(probe.c_str());
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
    return error(errno);
  }
  return std::nullopt;
}

void TakeFileSizeLimitAsWriteError() {
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The first symbolic link on the way to path, its folders' included, that
// the kernel's fs.protected_symlinks would not follow for this process: one
// in a sticky, world-writable folder that belongs neither to the process's
// user nor to the folder's owner. Empty when it is path itself.
std::optional<std::string> ForeignLinkOnTheWay(const std::string& path) {
  std::string walked = path.starts_with('/') ? "" : ".";
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    const std::string folder = walked.empty() ? "/" : walked;
    walked += "/" + part;
    struct stat link {};
    if (lstat(walked.c_str(), &link) != 0) {
      return std::nullopt;  // nothing there to follow; the open tells the rest
    }
    struct stat within {};
    if (S_ISLNK(link.st_mode) && stat(folder.c_str(), &within) == 0 &&
        (within.st_mode & S_ISVTX) != 0 && (within.st_mode & S_IWOTH) != 0 &&
        link.st_uid != geteuid() && link.st_uid != within.st_uid) {
      return path.find_first_not_of("/.", start) == std::string::npos ? "" : walked;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ForeignLinkError(const std::string& path) {
  if (const auto link = ForeignLinkOnTheWay(path)) {
    return "cannot write " + common::QuotedName(path) + ": " +
           (link->empty() ? "" : common::QuotedName(*link) + " is ") +
           "a symbolic link of another user in a sticky, world-writable folder; "
           "it is not followed";
  }
  return std::nullopt;
}

TAppendFile::~TAppendFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::optional<std::string> TAppendFile::Open(const std::string& path) {
  const auto error = [&](const std::string& reason) {
    return "cannot write " + common::QuotedName(path) + ": " + reason;
  };
  struct stat status {};
  // Not a link now: never one at the open either, so a link planted in
  // between is not followed. A link that may be followed cannot be replaced
  // by another user: the folder is theirs or the link is ours, and in a
  // sticky folder only those remove or rename it.
  if (auto foreign = ForeignLinkError(path)) {
    return foreign;
  }
  const int noFollow =
      lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) ? 0 : O_NOFOLLOW;
  // A FIFO, socket or device is not even opened: opening a FIFO can wait for
  // a reader, and opening a device can act on it.
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return error(S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  // Non-blocking, in case it became a FIFO since.
  fd_ = open(path.c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow, 0666);
  if (fd_ < 0) {
    return error(std::strerror(errno));
  }
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd_);
    fd_ = -1;
    return error("not a regular file");
  }
  // The last byte, read through a descriptor of its own: the file may be
  // writable only.
  if (status.st_size > 0) {
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    char last = '\n';
    if (reader >= 0 && pread(reader, &last, 1, status.st_size - 1) == 1 && last != '\n') {
      lastLineCut_ = true;
      newLineOwed_ = true;
    }
    if (reader >= 0) {
      close(reader);
    }
  }
  return std::nullopt;
}

int TAppendFile::Append(std::string_view text) {
  if (newLineOwed_) {
    if (const int error = WriteAll("\n"); error != 0) {
      return error;
    }
    newLineOwed_ = false;
  }
  return WriteAll(text);
}

int64_t TAppendFile::Size() const {
  struct stat status {};
  return fd_ >= 0 && fstat(fd_, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

void TAppendFile::TakeBackTo(int64_t size) {
  if (fd_ >= 0 && size >= 0 && ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    // What was appended stays; the run is refused all the same.
  }
}

int TAppendFile::WriteAll(std::string_view text) {
  struct stat before {};
  const bool sized = fstat(fd_, &before) == 0;
  const common::TAppended appended = common::AppendWhole(fd_, text, ENOSPC);
  // What the disk took of this text is taken back, as long as nobody else
  // has appended since: the file ends with whole lines; when the cut line
  // stays, the next run starts on a line of its own.
  if (appended.error != 0 && sized) {
    common::TakeBackToSizeBefore(fd_, before.st_size, appended.done);
  }
  return appended.error;
}

std::string LoadedBoardLibraryPath() {
  // Looked up by name: the address of the function as this program sees it
  // may be a stub in the program itself.
  void* symbol = dlsym(RTLD_DEFAULT, "BRD_GetHighestBoardIndex");
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
    return "unknown";
  }
  char resolved[PATH_MAX];
  return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved)
                                                       : std::string(info.dli_fname);
}

}  // namespace cli

/*
 * Checks ahead of a run that a path can be replaced whole. Appends text to a file without
 * buffering. Reports the board library's real path and the host name for the start record.
 */
#include "RunFiles.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cli {

std::optional<std::string> FileWriteError(const std::string& path) {
  const auto error = [&](int number) {
    return "cannot write '" + path + "': " + std::strerror(number);
  };
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      return error(EISDIR);
    }
    // Renaming a new file over a device or a FIFO would replace it.
    if (!S_ISREG(status.st_mode)) {
      return "cannot write '" + path + "': not a regular file";
    }
  }
  const size_t slash = path.rfind('/');
  // The directory keeps its slash, so "out/r.html" gives "out/" and "r.html" gives "."; the
  // probe's extra slash is harmless to POSIX paths.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string probe = directory + "/.fifo-depth-check-XXXXXX";
  // mkstemp fills in the Xs in place and creates the file, which proves the directory accepts new
  // files; the file is removed at once.
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return error(errno);
  }
  close(fd);
  unlink(probe.c_str());
  // Only an existing target must itself be writable; a missing one is covered by the probe.
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
    return error(errno);
  }
  return std::nullopt;
}

TAppendFile::~TAppendFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int TAppendFile::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  return fd_ < 0 ? errno : 0;
}

int TAppendFile::Append(std::string_view text) {
  // write may take only part of the text, so the loop goes on from where it stopped and retries
  // after EINTR.
  while (!text.empty()) {
    const ssize_t written = write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

std::string LoadedBoardLibraryPath() {
  // Looked up by name: the address of the function as this program sees it
  // may be a stub in the program itself.
  void* symbol = dlsym(RTLD_DEFAULT, "BRD_GetHighestBoardIndex");
  Dl_info info{};
  // Any failed step, whether no symbol, no containing object or no file name, gives "unknown".
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
    return "unknown";
  }
  char resolved[PATH_MAX];
  // When realpath fails, the name the loader gave is used as it stands.
  return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved)
                                                       : std::string(info.dli_fname);
}

std::string HostName() {
  // The zero-filled buffer is one byte longer than the size passed, so a truncated name still ends
  // in a terminator.
  std::vector<char> name(HOST_NAME_MAX + 1, '\0');
  if (gethostname(name.data(), name.size() - 1) != 0) {
    return "unknown";
  }
  return name.data();
}

}  // namespace cli

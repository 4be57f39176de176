// The files of a run besides standard output, and what the start event
// names: the board library loaded and the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Why a file cannot be rewritten whole at path ("cannot write 'path':
// reason"), or nothing. Creates and removes a temporary file beside it: the
// directory must take new files for an atomic rewrite; path, when it
// exists, must be a regular file. Leaves path itself as it was.
std::optional<std::string> FileWriteError(const std::string& path);

// A file opened for appending: every text goes out whole with write(2),
// nothing buffered, so a killed run keeps every line written.
class TAppendFile {
 public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  // 0, or the errno of the failure.
  int Open(const std::string& path);
  int Append(std::string_view text);

 private:
  int fd_ = -1;
};

// The real path of the shared library that defines the board operations
// in this process, or "unknown".
std::string LoadedBoardLibraryPath();

std::string HostName();

}  // namespace cli

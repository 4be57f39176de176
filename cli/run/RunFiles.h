// The files of a run besides standard output, and what the start event
// names: the board library loaded and the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Why a file cannot be rewritten whole at path ("cannot write 'path':
// reason"), or nothing. Creates and removes a temporary file beside it: the
// directory must take new files for an atomic rewrite; path, when it
// exists, must be a regular file, and its name must be one the folder takes.
// Leaves path itself as it was.
std::optional<std::string> FileWriteError(const std::string& path);

// A write over the file size limit (RLIMIT_FSIZE) fails with EFBIG instead
// of killing the process with SIGXFSZ: the limit is then a write error like
// a full disk. For the whole process, before its first write.
void TakeFileSizeLimitAsWriteError();

// Why path must not be opened, or nothing: a symbolic link on the way to
// it (its own, or a folder's) in a sticky, world-writable folder that is
// neither the user's nor the folder owner's, which fs.protected_symlinks
// (maybe off) would not follow: another user planted it there.
std::optional<std::string> ForeignLinkError(const std::string& path);

// A regular file opened for appending lines: every text goes out whole with
// write(2), nothing buffered, so a killed run keeps every line written. A
// write the disk takes in part is taken back, so the file ends with whole
// lines. Never a FIFO, socket or device: a write there could block for ever.
class TAppendFile {
 public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  // Nothing, or why not ("cannot write 'path': reason"). A symbolic link
  // in a sticky, world-writable folder is followed only when it is the
  // user's own or the folder owner's, as fs.protected_symlinks has it: one
  // that another user planted there would take the lines wherever it leads.
  std::optional<std::string> Open(const std::string& path);
  // The file ended in a line without its newline when it was opened: the
  // first text appended starts on a line of its own.
  bool LastLineWasCut() const { return lastLineCut_; }
  // 0, or the errno of the failure.
  int Append(std::string_view text);
  // The file's size now, or -1; and the file cut back to such a size, for a
  // run refused after its start was appended: a refused run leaves the log
  // as it was.
  int64_t Size() const;
  void TakeBackTo(int64_t size);

 private:
  int WriteAll(std::string_view text);

  int fd_ = -1;
  bool lastLineCut_ = false;
  bool newLineOwed_ = false;
};

// The real path of the shared library that defines the board operations
// in this process, or "unknown".
std::string LoadedBoardLibraryPath();

}  // namespace cli

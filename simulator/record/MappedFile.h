// Appends lines to a regular file through a shared mapping of it. A line is
// in the page cache, and so in the file, as soon as it is copied: a killed
// program keeps every line, and a line costs no system call (a write(2)
// costs more than the whole call it records). Space is reserved a block
// ahead with posix_fallocate, so a full disk is an error reported once, not
// a fault; a program that ends normally cuts the file back to its lines, a
// killed one leaves the unused rest of the block as NUL bytes, which readers
// of recordings skip.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace simulator {

class TMappedFile {
 public:
  static constexpr size_t Block = size_t{1} << 20;
  // The most a replay reads: the recording stops there.
  static const off_t MaxBytes;

  TMappedFile() = default;
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;
  ~TMappedFile();

  enum class TOpen : uint8_t { Opened, NotRegular, Failed };
  // Opens path to append to it; error says why when it fails.
  TOpen Open(const std::string& path, std::string& error);
  bool On() const { return fd_ >= 0; }
  bool Empty() const { return end_ == 0; }

  // Appends the line; false, after the one report, when it failed.
  bool Write(std::string_view line);

  // Unmaps and cuts the file back to its lines; further writes are refused.
  void Close();
  // Lets go of the file without touching it: for a forked child, whose
  // parent goes on writing.
  void Abandon();

 private:
  int Reserve();  // 0 or why not (an errno)
  void Fail(int error);

  std::string path_;
  int fd_ = -1;
  char* map_ = nullptr;
  off_t mapStart_ = 0;     // the mapping's offset in the file
  off_t end_ = 0;          // where the next line goes
  off_t reservedEnd_ = 0;  // the end of the space reserved for the mapping
};

}  // namespace simulator

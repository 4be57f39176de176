// Appends lines to a regular file through a shared mapping of it. A line is
// in the page cache, and so in the file, as soon as it is copied: a killed
// program keeps every line, and a line costs no system call (a write(2)
// costs more than the whole call it records). Space is reserved a block
// ahead with posix_fallocate, so a full disk is an error reported once, not
// a fault; a program that ends normally cuts the file back to its lines, a
// killed one leaves the unused rest of the block as NUL bytes, which readers
// of recordings skip.
//
// A file cut under the mapping would kill the program at the next copy past
// its new end (SIGBUS). While the library holds a lease on the file
// (FileLease.h) nobody can cut it, and a line is copied with no check.
// Without it (lost to someone opening the file, or a file that can have
// none: not the owner's, a file system without leases) each line checks the
// file's size and is copied by the kernel (process_vm_writev), which answers
// a page past a cut with an error instead of a fault.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FileLease.h"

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
  enum class TCopy : uint8_t { Copied, Cut, Failed };

  int Reserve();  // 0 or why not (an errno)
  // Copies a part of a line that fits the mapping at end_; error is set
  // when it failed.
  TCopy Copy(std::string_view part, int& error);
  // Keeps the lease: asks after it now and then, takes it again once lost.
  // False when the file was found cut meanwhile.
  bool KeepLease();
  void TakeLease();
  // Whether the file still holds the space reserved for the mapping.
  bool Whole() const;
  // Whether the byte before end_ is still the one written there.
  bool LastByteKept() const;
  // Takes back what the reservation added to a file cut just before it.
  void ShortenAgain() const;
  void Cut();
  void LetGo();
  void Fail(int error);

  std::string path_;
  int fd_ = -1;
  char* map_ = nullptr;
  off_t mapStart_ = 0;     // the mapping's offset in the file
  off_t end_ = 0;          // where the next line goes
  off_t reservedEnd_ = 0;  // the end of the space reserved for the mapping
  char lastByte_ = 0;      // the one before end_

  TFileLease lease_;
  bool leaseRefused_ = false;  // this file cannot have one
  uint32_t sinceTry_ = 0;      // lines since the lease was last tried
  int64_t verified_ = 0;       // when the lease was last asked after (ns)
};

}  // namespace simulator

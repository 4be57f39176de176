#include "MappedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "Descriptor.h"
#include "Recording.h"

namespace simulator {

namespace {

// Where a file's bytes end before the NUL bytes after them.
off_t DataEnd(int fd, off_t size) {
  std::vector<char> tail(TMappedFile::Block);
  off_t end = size;
  while (end > 0) {
    const off_t start =
        end > static_cast<off_t>(tail.size()) ? end - static_cast<off_t>(tail.size()) : 0;
    const ssize_t n = pread(fd, tail.data(), static_cast<size_t>(end - start), start);
    if (n != end - start) {
      return size;
    }
    for (ssize_t i = n; i > 0; --i) {
      if (tail[static_cast<size_t>(i - 1)] != '\0') {
        return start + i;
      }
    }
    end = start;
  }
  return 0;
}

// Where a file's whole lines end: before the NUL bytes and the unfinished
// line a killed recording left, which is dropped, not continued (a line
// longer than a block is kept whole).
off_t LinesEnd(int fd, off_t size) {
  const off_t end = DataEnd(fd, size);
  const off_t start = end > static_cast<off_t>(TMappedFile::Block) ? end - TMappedFile::Block : 0;
  std::vector<char> tail(static_cast<size_t>(end - start));
  if (pread(fd, tail.data(), tail.size(), start) != end - start) {
    return size;  // unreadable: append after everything
  }
  for (size_t k = tail.size(); k > 0; --k) {
    if (tail[k - 1] == '\n') {
      return start + static_cast<off_t>(k);
    }
  }
  return end;
}

bool RegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// How often a held lease is asked after, and how many lines go by between
// tries to take a lost one again.
constexpr int64_t VerifyEveryNs = 100'000'000;
constexpr uint32_t TryEvery = 64;

int64_t CoarseNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

const off_t TMappedFile::MaxBytes = static_cast<off_t>(MaxRecordingBytes);

TMappedFile::~TMappedFile() {
  Close();
}

TMappedFile::TOpen TMappedFile::Open(const std::string& path, std::string& error) {
  int fd = OpenAboveStandard(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK, 0644);
  if (fd < 0 && errno == EWOULDBLOCK && RegularFile(path)) {
    // Another recorder's lease, which it lets go of within milliseconds
    // when the open waits for it.
    fd = OpenAboveStandard(path.c_str(), O_RDWR | O_CREAT, 0644);
  }
  struct stat status {};
  if (fd >= 0 && fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
    close(fd);
    return TOpen::NotRegular;
  }
  if (fd < 0) {
    const int why = errno;
    struct stat named {};
    if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
      return TOpen::NotRegular;  // a FIFO or device: appended to with write(2)
    }
    error = Quoted(path) + ": cannot be opened for the recording (" + std::strerror(why) + ")";
    return TOpen::Failed;
  }
  // One recorder per file: two would interleave their lines and cut each
  // other's file at exit.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    error = Quoted(path) + (why == EWOULDBLOCK ? ": another program is recording into it"
                                               : ": cannot be locked for the recording (" +
                                                     std::string(std::strerror(why)) + ")");
    return TOpen::Failed;
  }
  path_ = path;
  fd_ = fd;
  end_ = LinesEnd(fd, status.st_size);
  TakeLease();
  return TOpen::Opened;
}

int TMappedFile::Reserve() {
  const auto page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
  if (map_ != nullptr) {
    munmap(map_, Block);
    map_ = nullptr;
  }
  mapStart_ = end_ / page * page;
  // Never past what a replay reads, not even the NUL bytes a killed
  // program leaves.
  reservedEnd_ = std::min(mapStart_ + static_cast<off_t>(Block), MaxBytes);
  // Nor past the file size limit: the recording holds what fits, and ends
  // with a message where it would have been killed by SIGXFSZ.
  const off_t limit = FileSizeLimit();
  reservedEnd_ = std::min(reservedEnd_, limit);
  if (reservedEnd_ <= end_) {
    return EFBIG;
  }
  int reserved = 0;
  {
    TSigxfszBlock size(limit != std::numeric_limits<off_t>::max());
    reserved = posix_fallocate(fd_, mapStart_, reservedEnd_ - mapStart_);
    if (reserved == EFBIG) {
      size.Raised();
    }
  }
  if (reserved != 0) {
    return reserved;
  }
  void* map =
      mmap(nullptr, Block, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, mapStart_);
  if (map == MAP_FAILED) {
    return errno;
  }
  map_ = static_cast<char*>(map);
  return 0;
}

bool TMappedFile::Write(std::string_view line) {
  if (fd_ < 0) {
    return false;
  }
  if (end_ + static_cast<off_t>(line.size()) > MaxBytes) {
    ReportError(Quoted(path_) + ": the recording has reached " + std::to_string(MaxBytes >> 20) +
                " MiB, the most a replay reads; the recording stops");
    Close();
    return false;
  }
  if (!KeepLease()) {
    Cut();
    return false;
  }
  const off_t start = end_;
  while (!line.empty()) {
    if (map_ == nullptr || end_ >= reservedEnd_) {
      // Under the lease nobody cuts the file meanwhile; without it, a cut
      // between the check and the reservation is lengthened again by it.
      const bool extending = map_ != nullptr;
      const bool leased = lease_.Enter();
      if (extending && !leased && !Whole()) {
        Cut();
        return false;
      }
      const int error = Reserve();
      if (leased) {
        lease_.Leave();
      }
      if (error != 0) {
        end_ = start;  // the file keeps whole lines only
        Fail(error);
        return false;
      }
      if (extending && !leased && !LastByteKept()) {
        ShortenAgain();
        Cut();
        return false;
      }
    }
    const size_t room = static_cast<size_t>(reservedEnd_ - end_);
    const size_t n = std::min(room, line.size());
    int error = 0;
    switch (Copy(line.substr(0, n), error)) {
      case TCopy::Copied:
        break;
      case TCopy::Cut:
        Cut();
        return false;
      case TCopy::Failed:
        end_ = start;
        Fail(error);
        return false;
    }
    lastByte_ = line[n - 1];
    end_ += static_cast<off_t>(n);
    line.remove_prefix(n);
  }
  return true;
}

TMappedFile::TCopy TMappedFile::Copy(std::string_view part, int& error) {
  char* at = map_ + (end_ - mapStart_);
  if (lease_.Enter()) {
    std::memcpy(at, part.data(), part.size());
    lease_.Leave();
    return TCopy::Copied;
  }
  // Someone else cut the file (": > file", logrotate's copytruncate): it is
  // no longer this recording.
  if (!Whole()) {
    return TCopy::Cut;
  }
  // The file may be cut at any moment, by someone the lease was just let go
  // to: the kernel copies into the mapping, and answers EFAULT where a copy
  // of the program's own would fault.
  iovec from{const_cast<char*>(part.data()), part.size()};
  iovec to{at, part.size()};
  const ssize_t n = process_vm_writev(getpid(), &from, 1, &to, 1, 0);
  if (n == static_cast<ssize_t>(part.size())) {
    return TCopy::Copied;
  }
  if (n >= 0 || errno == EFAULT) {
    return TCopy::Cut;  // a page past the cut
  }
  if (errno != ENOSYS && errno != EPERM) {
    error = errno;
    return TCopy::Failed;
  }
  // Not allowed here (a seccomp filter): written to the file instead, where
  // a cut just now lets the line land after it rather than fault.
  off_t offset = end_;
  while (!part.empty()) {
    const ssize_t written = pwrite(fd_, part.data(), part.size(), offset);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      return TCopy::Failed;
    }
    offset += written;
    part.remove_prefix(static_cast<size_t>(written));
  }
  return TCopy::Copied;
}

bool TMappedFile::KeepLease() {
  if (leaseRefused_) {
    return true;
  }
  if (lease_.Held()) {
    const int64_t now = CoarseNanoseconds();
    if (now - verified_ >= VerifyEveryNs) {
      verified_ = now;
      (void)lease_.Verify();
    }
    return true;
  }
  if (++sinceTry_ < TryEvery) {
    return true;
  }
  TakeLease();
  // Taken again: the file may have been cut while it was not held.
  return !lease_.Held() || map_ == nullptr || Whole();
}

void TMappedFile::TakeLease() {
  sinceTry_ = 0;
  switch (lease_.Take(fd_)) {
    case TFileLease::TTake::Taken:
      verified_ = CoarseNanoseconds();
      break;
    case TFileLease::TTake::Busy:
      break;
    case TFileLease::TTake::Refused:
      leaseRefused_ = true;
      lease_.Release();  // its thread has nothing to look after
      break;
  }
}

bool TMappedFile::LastByteKept() const {
  char byte = 0;
  return pread(fd_, &byte, 1, end_ - 1) == 1 && byte == lastByte_;
}

void TMappedFile::ShortenAgain() const {
  struct stat status {};
  if (fstat(fd_, &status) != 0 || status.st_size != reservedEnd_) {
    return;  // changed again since: whoever did it has it
  }
  if (ftruncate(fd_, DataEnd(fd_, status.st_size)) != 0) {
    // The NUL bytes stay.
  }
}

bool TMappedFile::Whole() const {
  struct stat status {};
  return fstat(fd_, &status) == 0 && status.st_size >= reservedEnd_;
}

void TMappedFile::Cut() {
  ReportError(Quoted(path_) +
              ": the recording was cut short by another program; the recording stops");
  lease_.Release();
  LetGo();
}

void TMappedFile::Close() {
  if (fd_ < 0) {
    return;
  }
  lease_.Release();
  if (map_ != nullptr) {
    munmap(map_, Block);
    map_ = nullptr;
  }
  // A file someone else cut is not cut again, which would lengthen it.
  struct stat status {};
  if (fstat(fd_, &status) == 0 && status.st_size >= end_ && ftruncate(fd_, end_) != 0) {
    // The NUL bytes stay; readers skip them.
  }
  close(fd_);
  fd_ = -1;
}

void TMappedFile::Abandon() {
  lease_.Forget();
  LetGo();
}

void TMappedFile::LetGo() {
  if (fd_ < 0) {
    return;
  }
  if (map_ != nullptr) {
    munmap(map_, Block);
    map_ = nullptr;
  }
  close(fd_);
  fd_ = -1;
}

void TMappedFile::Fail(int error) {
  ReportError(Quoted(path_) + ": cannot write the recording (" + WriteErrorText(error) +
              "); the recording stops");
  Close();
}

}  // namespace simulator

// Descriptors the library opens inside another program: never in a standard
// descriptor's place, never inherited by a child, and writes that never raise
// SIGPIPE.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace simulator {

// open(2) with O_CLOEXEC added; a descriptor of 0, 1 or 2 (one of them was
// closed) is moved above 2, so the program's own output never lands in the
// library's files. -1 with errno on failure.
int OpenAboveStandard(const char* path, int flags, mode_t mode = 0);

// Blocks a signal a write raises (SIGPIPE, SIGXFSZ) for the calling thread
// while alive, and takes back the one a write raised meanwhile, unless one
// was pending before: a reader that went away gives EPIPE, a write over the
// file size limit EFBIG, instead of killing the program. The program's own
// dispositions stay as they are.
class TSignalBlock {
 public:
  TSignalBlock(int signal, bool on);
  TSignalBlock(const TSignalBlock&) = delete;
  TSignalBlock& operator=(const TSignalBlock&) = delete;
  ~TSignalBlock();

  // A write failed with the signal's error: its signal is to be taken back.
  void Raised() { raised_ = true; }

 private:
  bool on_;
  bool wasPending_ = false;
  bool raised_ = false;
  sigset_t signal_{};
  sigset_t old_{};  // the thread's mask before
};

class TSigpipeBlock : public TSignalBlock {
 public:
  explicit TSigpipeBlock(bool on) : TSignalBlock(SIGPIPE, on) {}
};

// A write over the file size limit (ulimit -f) raises SIGXFSZ, whose default
// ends the program: blocked around writes to regular files while a limit is
// set.
class TSigxfszBlock : public TSignalBlock {
 public:
  explicit TSigxfszBlock(bool on) : TSignalBlock(SIGXFSZ, on) {}
};

// Whether a file size limit is set for this process.
bool FileSizeLimited();
// The file size limit in bytes; the largest off_t when there is none.
off_t FileSizeLimit();

// strerror, with what EFBIG means for a library's file.
std::string WriteErrorText(int error);

// Text the library did not write itself (a path from the environment) for a
// message, quoted as the check quotes file names.
std::string Quoted(std::string_view text);

// One line "tarnix simulator: <message>\n" on standard error with one write,
// SIGPIPE blocked; a failure there has nowhere to be reported and is dropped.
// A control character or a byte that is not UTF-8 left in the message (a
// scenario's or loader's text) is written as a three-digit octal escape,
// never raw.
void ReportError(std::string_view message);

}  // namespace simulator

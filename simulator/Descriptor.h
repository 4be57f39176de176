// Descriptors the library opens inside another program: never in a standard
// descriptor's place, never inherited by a child, and writes that never raise
// SIGPIPE.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace simulator {

// open(2) with O_CLOEXEC added; a descriptor of 0, 1 or 2 (one of them was
// closed) is moved above 2, so the program's own output never lands in the
// library's files. -1 with errno on failure.
int OpenAboveStandard(const char* path, int flags, mode_t mode = 0);

// Blocks SIGPIPE for the calling thread while alive, and takes back a SIGPIPE
// that a write raised meanwhile, unless one was pending before: a reader that
// went away gives EPIPE instead of killing the program.
class TSigpipeBlock {
 public:
  explicit TSigpipeBlock(bool on);
  TSigpipeBlock(const TSigpipeBlock&) = delete;
  TSigpipeBlock& operator=(const TSigpipeBlock&) = delete;
  ~TSigpipeBlock();

  // A write failed with EPIPE: its SIGPIPE is to be taken back.
  void Raised() { raised_ = true; }

 private:
  bool on_;
  bool wasPending_ = false;
  bool raised_ = false;
  sigset_t pipe_{};
  sigset_t old_{};  // the thread's mask before
};

// One line "tarnix simulator: <message>\n" on standard error with one write,
// SIGPIPE blocked; a failure there has nowhere to be reported and is dropped.
void ReportError(std::string_view message);

}  // namespace simulator

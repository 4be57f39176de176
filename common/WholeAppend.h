// Text appended whole to a file of lines: write(2) until every byte is out,
// and what a failed append put out of its text taken back, so that the file
// ends with whole lines. Shared by the trace and the recording (TLineWriter)
// and the check's event log (cli's TAppendFile); each keeps its own rule for
// when a cut text may be taken back (below).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace common {

struct TAppended {
  int error = 0;    // 0, or the errno of the write that failed
  size_t done = 0;  // how much of the text the file took
};

// Writes text on fd until all of it is out or a write fails. EINTR is tried
// again, and so is a failure for which again(error, done) is true (it may
// wait first: a full pipe). A write that takes nothing counts as zeroError.
template <typename TAgain>
TAppended AppendWhole(int fd, std::string_view text, int zeroError, TAgain&& again) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    const int error = written == 0 ? zeroError : errno;
    if (error == EINTR || again(error, done)) {
      continue;
    }
    return {error, done};
  }
  return {0, done};
}

inline TAppended AppendWhole(int fd, std::string_view text, int zeroError) {
  return AppendWhole(fd, text, zeroError, [](int, size_t) { return false; });
}

// The two rules for taking back the done bytes a failed append put out of
// its text; a failing ftruncate leaves the cut text.
//
// From the size the file had before the text: taken back while the file is
// that size plus done, so that nobody else has appended since the text
// began.
void TakeBackToSizeBefore(int fd, off_t sizeBefore, size_t done);
// Without a size from before, one fstat a line less: taken back while the
// descriptor's offset is still the file's end, so that nobody else has
// appended since the text's last write (this cannot see one who appended
// between two writes of the text).
void TakeBackFromEnd(int fd, size_t done);

}  // namespace common

// Appends lines to a file, each whole with one write(2), without ever
// blocking or killing the program it is in. The first write that fails is
// reported once on standard error, and the writer closes: the program goes on
// without it. Used for the call trace; any other line log can reuse it.
#pragma once

#include <string>
#include <string_view>

#include "Descriptor.h"

namespace simulator {

class TLineWriter {
 public:
  // what names the file in reports: "the <what>".
  explicit TLineWriter(std::string what = "trace", int stallMs = StallMs);
  TLineWriter(const TLineWriter&) = delete;
  TLineWriter& operator=(const TLineWriter&) = delete;
  ~TLineWriter();

  // A reader that takes no line for this long (a FIFO nobody drains) counts
  // as gone.
  static constexpr int StallMs = 500;

  // Opens path for appending: an empty string, or why not. A FIFO must have
  // a reader already.
  std::string Open(const std::string& path);
  bool On() const { return fd_ >= 0; }

  // Writes the line whole; false, after the one report, when it failed.
  bool Write(std::string_view line);

 private:
  int WriteWhole(std::string_view line);  // 0 or why not (an errno)
  void Fail(int error);

  std::string what_;
  int stallMs_;
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;  // a regular file: no SIGPIPE, a cut line can be taken back
  bool limited_ = false;  // a regular file under a file size limit: SIGXFSZ blocked
};

}  // namespace simulator

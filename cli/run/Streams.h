// Standard output and standard error with every write checked. The first
// failure is reported once on standard error, when that still works; after
// it nothing more is written to the stream that failed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

enum class TStream { Out, Err };

class TStreams {
 public:
  // The program's are stdout and stderr; a test gives streams of its own.
  explicit TStreams(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

  bool Failed() const { return failed_; }

  void Write(TStream stream, std::string_view text);
  void Flush(TStream stream);

  // "fifo-depth-check: message" and a newline on standard error, flushed.
  void PrintError(const std::string& message);

  // A descriptor that came closed: as if its first write had failed.
  void FailClosed(TStream stream);

  // A failure told in the words of whoever found it.
  void FailWith(const std::string& message);

  // The final flush and close of both streams: buffered data and errors a
  // file system reports only on close.
  void Close();

 private:
  std::FILE* File(TStream stream) const { return stream == TStream::Out ? out_ : err_; }
  bool Usable(TStream stream) const { return stream == TStream::Out ? !outFailed_ : !errFailed_; }
  void Fail(TStream stream, int error);
  void Report(const std::string& what);

  std::FILE* const out_;
  std::FILE* const err_;
  bool failed_ = false;
  bool outFailed_ = false;
  bool errFailed_ = false;
};

}  // namespace cli

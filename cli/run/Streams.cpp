/*
 * Sends every write and flush to standard output or standard error through Usable, so a stream
 * already marked failed is skipped from then on. The first failure on either stream sets failed_,
 * and Report prints its one message on standard error unless that stream has failed too. Close
 * flushes and closes both streams under the same single-report rule.
 */
#include "Streams.h"

#include <cerrno>
#include <cstring>

#include "Options.h"
#include "ShellQuoted.h"

namespace cli {

void TStreams::Write(TStream stream, std::string_view text) {
  if (Usable(stream) && std::fwrite(text.data(), 1, text.size(), File(stream)) != text.size()) {
    Fail(stream, errno);
  }
}

void TStreams::Flush(TStream stream) {
  if (Usable(stream) && std::fflush(File(stream)) != 0) {
    Fail(stream, errno);
  }
}

void TStreams::PrintError(const std::string& message) {
  // A message may carry what a library, a file or an option said.
  Write(TStream::Err,
        std::string(ProgramName) + ": " + acquisition::TerminalSafe(message, "\n") + "\n");
  Flush(TStream::Err);
}

void TStreams::FailClosed(TStream stream) {
  Fail(stream, EBADF);
}

void TStreams::FailWith(const std::string& message) {
  if (!failed_) {
    failed_ = true;
    Report(message);
  }
}

void TStreams::Close() {
  for (const TStream stream : {TStream::Out, TStream::Err}) {
    // Both streams are flushed even after an earlier failure, so buffered data still leaves, but
    // only a stream still usable reports the error.
    if (std::fflush(File(stream)) != 0 && Usable(stream)) {
      Fail(stream, errno);
    }
  }
  if (std::fclose(out_) != 0 && !outFailed_) {
    Fail(TStream::Out, errno);
  }
  // After fclose, out_ must not be written again, so it is marked failed whatever fclose returned.
  outFailed_ = true;
  if (std::fclose(err_) != 0) {
    // A failed close of standard error has nowhere to be reported, so only failed_ keeps it.
    failed_ = true;
  }
}

void TStreams::Fail(TStream stream, int error) {
  (stream == TStream::Out ? outFailed_ : errFailed_) = true;
  // The stream was marked failed above, so later writes to it are skipped even when an earlier
  // failure was already reported.
  if (failed_) {
    return;
  }
  failed_ = true;
  Report(std::string("write error: ") + std::strerror(error));
}

void TStreams::Report(const std::string& what) {
  if (!errFailed_) {
    const std::string message =
        std::string(ProgramName) + ": " + acquisition::TerminalSafe(what, "\n") + "\n";
    if (std::fputs(message.c_str(), err_) < 0 || std::fflush(err_) != 0) {
      errFailed_ = true;
    }
  }
}

}  // namespace cli

#include "Streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "CheckDoubles.h"

namespace {

using cli::TStream;

// The first failure is told once on stderr, in its own words; the stream
// that failed is not written again, the other one goes on.
TEST(Streams, TellsTheFirstFailureOnceAndStopsWritingWhereItFailed) {
  struct TRow {
    const char* name;
    int outError;
    int errError;
    bool outCameClosed;
    std::string out;
    int outWrites;  // calls that reached stdout's file
    std::string err;
  };
  // clang-format off
  const TRow rows[] = {
      {"out full",   ENOSPC, 0,     false, "",   1, "afifo-depth-check: write error: No space left on device\nab"},
      {"err gone",   0,      EPIPE, false, "ab", 2, "a"},
      {"out closed", 0,      0,     true,  "",   0, "afifo-depth-check: write error: Bad file descriptor\nab"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TFakeStream out;
    support::TFakeStream err;
    cli::TStreams streams(out.file, err.file);
    streams.Write(TStream::Err, "a");
    if (row.outCameClosed) {
      streams.FailClosed(TStream::Out);
    }
    out.writeError = row.outError;
    err.writeError = row.errError;
    streams.Write(TStream::Out, "a");
    streams.Write(TStream::Err, "a");
    out.writeError = err.writeError = 0;  // a stream that failed stays failed
    streams.FailWith("a second failure, not told");
    streams.Write(TStream::Out, "b");
    streams.Write(TStream::Err, "b");
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(streams.Failed());
    EXPECT_EQ(out.text, row.out);
    EXPECT_EQ(out.writes, row.outWrites);
    EXPECT_EQ(err.text, row.err);
  }
}

TEST(Streams, AFailureToldInItsFindersWordsIsTheOneFailure) {
  support::TFakeStream out;
  support::TFakeStream err;
  cli::TStreams streams(out.file, err.file);
  streams.FailWith("cannot write 'r.html': Disk quota exceeded");
  streams.Write(TStream::Out, "line\n");
  EXPECT_TRUE(streams.Failed());
  EXPECT_EQ(out.text, "line\n");  // stdout itself still works
  EXPECT_EQ(err.text, "fifo-depth-check: cannot write 'r.html': Disk quota exceeded\n");
}

// What a file system reports only on the final flush or the close is a
// failure too; stderr's own close can tell no one.
TEST(Streams, CloseFindsErrorsOfTheFlushAndTheClose) {
  struct TRow {
    const char* name;
    int flushError;
    int outCloseError;
    int errCloseError;
    bool failed;
    std::string err;
  };
  // clang-format off
  const TRow rows[] = {
      {"all written", 0,      0,   0,   false, ""},
      {"flush",       ENOSPC, 0,   0,   true,  "fifo-depth-check: write error: No space left on device\n"},
      {"out close",   0,      EIO, 0,   true,  "fifo-depth-check: write error: Input/output error\n"},
      {"err close",   0,      0,   EIO, true,  ""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TFakeStream out(/*buffered=*/true);
    support::TFakeStream err;
    cli::TStreams streams(out.file, err.file);
    streams.Write(TStream::Out, "summary\n");
    out.writeError = row.flushError;
    out.closeError = row.outCloseError;
    err.closeError = row.errCloseError;
    streams.Close();
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(out.closed && err.closed);
    EXPECT_EQ(streams.Failed(), row.failed);
    EXPECT_EQ(out.text, row.flushError == 0 ? "summary\n" : "");
    EXPECT_EQ(err.text, row.err);
  }
}

}  // namespace

// The check's doubles: a clock that only moves when told, an output that
// keeps what it gets and a stdio stream that fails when told. Header-only,
// over cli_core's headers: a target that includes it links cli_core.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "Clock.h"
#include "Output.h"
#include "Report.h"

namespace support {

class TManualClock final : public cli::TClock {
 public:
  int64_t now = 7'000'000'123;  // anywhere: the run counts from its own start
  // UTC is `now` plus this: 2026-12-16T05:36:20.000Z when now is 0.
  int64_t utcOffset = 1'797'399'380'000'000'000;
  std::vector<int64_t> sleeps;
  int64_t NowNs() override { return now; }
  void SleepUntilNs(int64_t deadline) override {
    sleeps.push_back(deadline);
    now = std::max(now, deadline);
  }
  int64_t UtcNs() override { return now + utcOffset; }
};

// A board's cycle as the output got it, with copies of what it pointed to.
struct TCycleSeen {
  size_t position;
  int64_t cycle;
  int64_t startUtcNs;
  acquisition::TCycleOutcome outcome;
  std::vector<uint32_t> words;
  std::vector<std::string> lines;
};

class TRecordingCheckOutput final : public cli::TOutput {
 public:
  int starts = 0;
  std::vector<std::string> lines;
  std::vector<cli::TSummary> tallies;  // after every cycle
  std::vector<TCycleSeen> cycles;
  std::vector<int64_t> waits;  // the elapsed time of every Waiting call
  void RunStarted(const cli::TRunRecord&) override { ++starts; }
  void Waiting(const cli::TRunRecord&, int64_t elapsedNs) override { waits.push_back(elapsedNs); }
  void Line(const std::string& line) override { lines.push_back(line); }
  void CycleDone(const cli::TRunRecord& soFar, const cli::TCycleReport& cycle, int64_t) override {
    tallies.push_back(cli::Totals(soFar));
    cycles.push_back({cycle.position, cycle.cycle, cycle.startUtcNs, cycle.outcome,
                      std::vector(cycle.words.begin(), cycle.words.end()),
                      std::vector(cycle.lines.begin(), cycle.lines.end())});
  }
};

// A stdio stream into `text`. Its writes fail with writeError once that is
// set, its close with closeError; buffered, what is written reaches it only
// on a flush.
class TFakeStream {
 public:
  explicit TFakeStream(bool buffered = false)
      : file(fopencookie(this, "w", {nullptr, &Write, nullptr, &Close})) {
    setvbuf(file, nullptr, buffered ? _IOFBF : _IONBF, buffered ? BUFSIZ : 0);
  }
  ~TFakeStream() {
    if (!closed) {
      fclose(file);
    }
  }
  TFakeStream(const TFakeStream&) = delete;
  TFakeStream& operator=(const TFakeStream&) = delete;

  FILE* const file;
  std::string text;
  int writeError = 0;
  int closeError = 0;
  int writes = 0;  // calls of the write function, the failed ones too
  bool closed = false;

 private:
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto& stream = *static_cast<TFakeStream*>(cookie);
    ++stream.writes;
    if (stream.writeError != 0) {
      // As a file's write that failed: nothing written (stdio takes -1 for
      // EOF from this function and counts the write as done).
      errno = stream.writeError;
      return 0;
    }
    stream.text.append(data, size);
    return static_cast<ssize_t>(size);
  }
  static int Close(void* cookie) {
    auto& stream = *static_cast<TFakeStream*>(cookie);
    stream.closed = true;
    if (stream.closeError != 0) {
      errno = stream.closeError;
      return -1;
    }
    return 0;
  }
};

}  // namespace support

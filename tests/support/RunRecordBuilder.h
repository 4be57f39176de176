// Run records for the tests of the check's records and for the report's
// sample page: one made-up run with chained setters for what a test varies,
// and its boards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BoardResult.h"
#include "RunRecord.h"

namespace support {

inline cli::TBoardRecord Board(int32_t index, std::string name, int64_t cycles = 0) {
  cli::TBoardRecord board;
  board.index = index;
  board.name = std::move(name);
  board.cycles = cycles;
  return board;
}

// A board's wrong cycles, and of its cycles those that were short and long.
struct TWrong {
  int64_t cycles = 0;
  int64_t shortfalls = 0;
  int64_t excesses = 0;
};

inline cli::TBoardRecord Board(int32_t index, std::string name, int64_t cycles, TWrong wrong) {
  cli::TBoardRecord board = Board(index, std::move(name), cycles);
  board.wrongCount = wrong.cycles;
  board.shortfalls = wrong.shortfalls;
  board.excesses = wrong.excesses;
  return board;
}

// A board that could not be tested.
inline cli::TBoardRecord Failed(int32_t index, std::string error) {
  cli::TBoardRecord board = Board(index, "gone");
  board.error = std::move(error);
  return board;
}

// A run started at StartUtc with version 2.1.0 of the simulated library on
// range 1, single-ended, every 100 ms; no host, no boards, still running.
class TRunRecordBuilder {
 public:
  static constexpr const char* StartUtc = "2026-12-16T05:36:20.123Z";
  static constexpr int64_t StartUtcNs = 1'797'399'380'123'000'000;

  TRunRecordBuilder() {
    run_.version = "2.1.0";
    run_.libraryPath = "/opt/lib/libtarnix.so";
    run_.rangeCode = 1;
    run_.rangeLabel =
        "\xC2\xB1"
        "5V";
    run_.intervalMs = 100;
    run_.startUtc = StartUtc;
  }

  TRunRecordBuilder& Version(std::string version) {
    run_.version = std::move(version);
    return *this;
  }
  TRunRecordBuilder& Library(std::string path) {
    run_.libraryPath = std::move(path);
    return *this;
  }
  TRunRecordBuilder& Host(std::string host) {
    run_.host = std::move(host);
    return *this;
  }
  TRunRecordBuilder& Range(int32_t code, std::string label) {
    run_.rangeCode = code;
    run_.rangeLabel = std::move(label);
    return *this;
  }
  TRunRecordBuilder& Differential(bool differential = true) {
    run_.differential = differential;
    return *this;
  }
  TRunRecordBuilder& IntervalMs(int64_t ms) {
    run_.intervalMs = ms;
    return *this;
  }
  // The run is over at endUtc.
  TRunRecordBuilder& End(std::string endUtc) {
    run_.endUtc = std::move(endUtc);
    return *this;
  }
  // By its word: "cycles", "signal"; "" while running.
  TRunRecordBuilder& EndReason(std::string_view reason) {
    run_.endReason = cli::EndReasonFromWord(reason);
    return *this;
  }
  TRunRecordBuilder& StopSignal(int signal) {
    run_.stopSignal = signal;
    return *this;
  }
  TRunRecordBuilder& SkippedBoundaries(int64_t skipped) {
    run_.skippedBoundaries = skipped;
    return *this;
  }
  TRunRecordBuilder& Duration(double seconds) {
    run_.durationSeconds = seconds;
    return *this;
  }
  TRunRecordBuilder& Planned(std::optional<int64_t> cycles, std::optional<int64_t> durationMs) {
    run_.plannedCycles = cycles;
    run_.plannedDurationMs = durationMs;
    return *this;
  }
  TRunRecordBuilder& Add(cli::TBoardRecord board) {
    run_.boards.push_back(std::move(board));
    return *this;
  }
  TRunRecordBuilder& Boards(std::vector<cli::TBoardRecord> boards) {
    run_.boards = std::move(boards);
    return *this;
  }

  cli::TRunRecord Build() const { return run_; }

 private:
  cli::TRunRecord run_;
};

}  // namespace support
